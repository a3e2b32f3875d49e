// The body and the four legs in 3D, posed from one frame's joint angles. The geometry comes from
// the robot model table the simulator embeds; robot coordinates are x forward, y left, z up.
import {
  AmbientLight,
  BoxGeometry,
  CircleGeometry,
  Color,
  CylinderGeometry,
  DirectionalLight,
  GridHelper,
  Group,
  Mesh,
  MeshStandardMaterial,
  PerspectiveCamera,
  PlaneGeometry,
  Quaternion,
  Scene,
  SphereGeometry,
  Vector3,
  WebGLRenderer,
} from 'three';
import { OrbitControls } from 'three/examples/jsm/controls/OrbitControls.js';

const kLegColours = [0x1e88e5, 0xe53935, 0x43a047, 0xfb8c00];
const kUp = new Vector3(0, 1, 0);
const kFootColour = 0x212121;
const kContactColour = 0xffc107;
// A foot touches the ground when its contact force is above this (N), as the summary counts it.
export const kContactNewtons = 0.01;

// A rod from the origin of a joint's frame to `end`, in that frame.
function rod(end, radius, material) {
  const to = new Vector3(...end);
  const length = to.length();
  const mesh = new Mesh(new CylinderGeometry(radius, radius, Math.max(length, 1e-6), 12), material);
  mesh.position.copy(to).multiplyScalar(0.5);
  if (length > 0) {
    mesh.quaternion.setFromUnitVectors(kUp, to.clone().normalize());
  }
  return mesh;
}

function ball(radius, material, position) {
  const mesh = new Mesh(new SphereGeometry(radius, 16, 12), material);
  if (position) {
    mesh.position.set(...position);
  }
  return mesh;
}

// Builds the links' frames from the model's joints, each hung from its parent link; returns the
// frames to rotate, in joint-table order, and the feet, leg by leg. A joint's child link is drawn
// along its frame's -z. `material` makes each surface from its colour and finish.
function buildRobot(model, root, linkRadius, material) {
  const [length, width, height] = model.body_size;
  root.add(new Mesh(
    new BoxGeometry(length, width, height),
    material({ color: 0x546e7a, metalness: 0.1, roughness: 0.7 }),
  ));
  root.add(ball(height * 0.45, material({ color: 0x37474f }), [
    length / 2 + height * 0.3, 0, height * 0.2,
  ]));

  const links = new Map([[model.base_link, root]]);
  const parents = new Set(model.joints.map((joint) => joint.parent));
  const feet = [];
  const frames = model.joints.map((joint, index) => {
    const leg = Math.floor(index / 3);
    const legMaterial = material({ color: kLegColours[leg % kLegColours.length] });
    const frame = new Group();
    frame.position.set(...joint.origin);
    frame.userData.axis = new Vector3(...joint.axis).normalize();
    frame.add(ball(linkRadius * 1.1, legMaterial));
    const end = [0, 0, -joint.child_length];
    frame.add(rod(end, linkRadius, legMaterial));
    if (!parents.has(joint.child)) {
      const foot = ball(model.foot_radius ?? linkRadius * 1.2, material({ color: kFootColour }), end);
      frame.add(foot);
      feet.push(foot);
    }
    (links.get(joint.parent) ?? root).add(frame);
    links.set(joint.child, frame);
    return frame;
  });
  return { frames, feet };
}

// How high the body stands with every joint at zero: the lowest link end below the body.
function standingHeight(model) {
  const heights = new Map([[model.base_link, 0]]);
  let lowest = 0;
  for (const joint of model.joints) {
    const z = (heights.get(joint.parent) ?? 0) + joint.origin[2];
    heights.set(joint.child, z);
    lowest = Math.min(lowest, z - joint.child_length);
  }
  return -lowest;
}

export class RobotView {
  // `ground`: the run has a simulated body, which stands on a ground plane and shows its contacts.
  constructor(container, model, { ground = false } = {}) {
    this.container = container;
    this.renderer = new WebGLRenderer({ antialias: true, preserveDrawingBuffer: true });
    this.renderer.setPixelRatio(window.devicePixelRatio || 1);
    container.appendChild(this.renderer.domElement);

    this.scene = new Scene();
    this.scene.background = new Color(0xe8edf2);
    this.scene.add(new AmbientLight(0xffffff, 0.6));
    const sun = new DirectionalLight(0xffffff, 1.6);
    sun.position.set(1, 2, 1.5);
    this.scene.add(sun);

    const span = Math.max(model.body_size[0], model.body_size[1]) * 2.5;
    const height = standingHeight(model);
    const grid = new GridHelper(span * 2, 20, 0x90a4ae, 0xcfd8dc);
    this.scene.add(grid);

    // The world in robot coordinates (z up becomes the scene's y up); the robot moves in it.
    this.world = new Group();
    this.world.rotation.x = -Math.PI / 2;
    this.scene.add(this.world);
    this.model = model;
    this.standingHeight = height;
    this.body = this.addBody((look) => new MeshStandardMaterial(look));
    this.second = null;  // a compared run's body, made when one is first shown
    const { feet } = this.body;
    this.contacts = [];
    if (ground) {
      const plane = new Mesh(
        new PlaneGeometry(span * 4, span * 4),
        new MeshStandardMaterial({ color: 0xb0bec5, transparent: true, opacity: 0.45, roughness: 1 }),
      );
      plane.name = 'ground';
      plane.position.z = -0.0005;  // just under the grid's lines
      this.world.add(plane);
      this.contacts = feet.map(() => {
        const mark = new Mesh(
          new CircleGeometry((model.foot_radius ?? model.link_radius) * 1.8, 24),
          new MeshStandardMaterial({ color: kContactColour }),
        );
        mark.visible = false;
        this.world.add(mark);
        return mark;
      });
    }

    this.camera = new PerspectiveCamera(40, 1, span / 100, span * 20);
    this.camera.position.set(span * 0.75, span * 0.45, span * 0.95);
    this.controls = new OrbitControls(this.camera, this.renderer.domElement);
    this.controls.target.set(0, height * 0.6, 0);
    this.controls.addEventListener('change', () => this.render());
    this.controls.update();

    this.resize();
    new ResizeObserver(() => this.resize()).observe(container);
  }

  resize() {
    const width = this.container.clientWidth || 1;
    const height = this.container.clientHeight || 1;
    this.renderer.setSize(width, height, false);
    this.renderer.domElement.style.width = `${width}px`;
    this.renderer.domElement.style.height = `${height}px`;
    this.camera.aspect = width / height;
    this.camera.updateProjectionMatrix();
    this.render();
  }

  // A body in the world: the robot's links, hung from a group that stands where its base is.
  addBody(material) {
    const group = new Group();
    this.world.add(group);
    const { frames, feet } = buildRobot(this.model, group, this.model.link_radius, material);
    return { group, jointFrames: frames, feet, zeroPose: frames.map((frame) => frame.quaternion.clone()) };
  }

  // `radians` in joint-table order; `body`, of a simulated body: its base's place (`p`, `q` as
  // w, x, y, z) and each foot's contact force (`f`). Without one the body stands still.
  pose(radians, body) {
    this.place(this.body, radians, body);
    this.showContacts(body?.f);
    this.render();
  }

  // The compared run's body, see-through and drawn over the first (where the two stand alike it
  // would hide inside it); null `radians` hides it.
  poseSecond(radians, body) {
    if (radians && !this.second) {
      this.second = this.addBody((look) => new MeshStandardMaterial({
        ...look, color: 0xd81b60, transparent: true, opacity: 0.3, depthTest: false, depthWrite: false,
      }));
    }
    if (this.second) {
      this.second.group.visible = Boolean(radians);
      if (radians) {
        this.place(this.second, radians, body);
      }
    }
    this.render();
  }

  place({ group, jointFrames, zeroPose }, radians, body) {
    const turn = new Quaternion();
    jointFrames.forEach((frame, index) => {
      turn.setFromAxisAngle(frame.userData.axis, radians[index] ?? 0);
      frame.quaternion.copy(zeroPose[index]).multiply(turn);
    });
    if (body) {
      group.position.set(...body.p);
      group.quaternion.set(body.q[1], body.q[2], body.q[3], body.q[0]);
    } else {
      group.position.set(0, 0, this.standingHeight);
      group.quaternion.identity();
    }
  }

  // Each foot touching the ground lights up, with a mark on the ground under it.
  showContacts(forces) {
    this.world.updateMatrixWorld(true);
    const at = new Vector3();
    this.body.feet.forEach((foot, leg) => {
      const touching = (forces?.[leg] ?? 0) > kContactNewtons;
      foot.material.color.setHex(touching ? kContactColour : kFootColour);
      const mark = this.contacts[leg];
      if (mark) {
        mark.visible = touching;
        this.world.worldToLocal(foot.getWorldPosition(at));
        mark.position.set(at.x, at.y, 0.0005);
      }
    });
  }

  render() {
    this.renderer.render(this.scene, this.camera);
  }
}
