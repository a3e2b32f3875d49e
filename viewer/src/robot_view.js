// The body and the four legs in 3D, posed from one frame's joint angles. The geometry comes from
// the robot model table the simulator embeds; robot coordinates are x forward, y left, z up.
import {
  AmbientLight,
  BoxGeometry,
  Color,
  CylinderGeometry,
  DirectionalLight,
  GridHelper,
  Group,
  Mesh,
  MeshStandardMaterial,
  PerspectiveCamera,
  Quaternion,
  Scene,
  SphereGeometry,
  Vector3,
  WebGLRenderer,
} from 'three';
import { OrbitControls } from 'three/examples/jsm/controls/OrbitControls.js';

const kLegColours = [0x1e88e5, 0xe53935, 0x43a047, 0xfb8c00];
const kUp = new Vector3(0, 1, 0);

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
// frames to rotate, in joint-table order. A joint's child link is drawn along its frame's -z.
function buildRobot(model, root, linkRadius) {
  const [length, width, height] = model.body_size;
  root.add(new Mesh(
    new BoxGeometry(length, width, height),
    new MeshStandardMaterial({ color: 0x546e7a, metalness: 0.1, roughness: 0.7 }),
  ));
  root.add(ball(height * 0.45, new MeshStandardMaterial({ color: 0x37474f }), [
    length / 2 + height * 0.3, 0, height * 0.2,
  ]));

  const links = new Map([[model.base_link, root]]);
  const parents = new Set(model.joints.map((joint) => joint.parent));
  const footMaterial = new MeshStandardMaterial({ color: 0x212121 });
  return model.joints.map((joint, index) => {
    const leg = Math.floor(index / 3);
    const material = new MeshStandardMaterial({ color: kLegColours[leg % kLegColours.length] });
    const frame = new Group();
    frame.position.set(...joint.origin);
    frame.userData.axis = new Vector3(...joint.axis).normalize();
    frame.add(ball(linkRadius * 1.1, material));
    const end = [0, 0, -joint.child_length];
    frame.add(rod(end, linkRadius, material));
    if (!parents.has(joint.child)) {
      frame.add(ball(linkRadius * 1.2, footMaterial, end));  // a foot
    }
    (links.get(joint.parent) ?? root).add(frame);
    links.set(joint.child, frame);
    return frame;
  });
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
  constructor(container, model) {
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

    // Robot z up becomes the scene's y up.
    this.robot = new Group();
    this.robot.rotation.x = -Math.PI / 2;
    this.robot.position.y = height;
    this.scene.add(this.robot);
    this.jointFrames = buildRobot(model, this.robot, model.link_radius);
    this.zeroPose = this.jointFrames.map((frame) => frame.quaternion.clone());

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

  // `radians` in joint-table order.
  pose(radians) {
    const turn = new Quaternion();
    this.jointFrames.forEach((frame, index) => {
      turn.setFromAxisAngle(frame.userData.axis, radians[index] ?? 0);
      frame.quaternion.copy(this.zeroPose[index]).multiply(turn);
    });
    this.render();
  }

  render() {
    this.renderer.render(this.scene, this.camera);
  }
}
