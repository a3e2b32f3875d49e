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

// Builds the legs' joint frames; returns the groups to rotate, in joint-table order.
function buildRobot(model, root) {
  const { body } = model;
  const bodyMesh = new Mesh(
    new BoxGeometry(body.length, body.width, body.height),
    new MeshStandardMaterial({ color: 0x546e7a, metalness: 0.1, roughness: 0.7 }),
  );
  root.add(bodyMesh);
  const head = ball(body.height * 0.45, new MeshStandardMaterial({ color: 0x37474f }), [
    body.length / 2 + body.height * 0.3, 0, body.height * 0.2,
  ]);
  root.add(head);

  const jointFrames = new Array(model.joints.length);
  const parents = new Map();  // leg -> the frame its next joint hangs from
  const lastOfLeg = new Map();
  model.joints.forEach((joint, index) => {
    const material = new MeshStandardMaterial({ color: kLegColours[joint.leg % kLegColours.length] });
    const parent = parents.get(joint.leg) ?? root;
    if (parent !== root) {
      parent.add(rod(joint.origin, model.linkRadius, material));
    }
    const frame = new Group();
    frame.position.set(...joint.origin);
    frame.userData.axis = new Vector3(...joint.axis).normalize();
    frame.add(ball(model.linkRadius * 1.5, material));
    parent.add(frame);
    parents.set(joint.leg, frame);
    lastOfLeg.set(joint.leg, { frame, material });
    jointFrames[index] = frame;
  });
  for (const [leg, { frame, material }] of lastOfLeg) {
    const foot = model.feet[leg];
    frame.add(rod(foot, model.linkRadius, material));
    frame.add(ball(model.linkRadius * 1.3, new MeshStandardMaterial({ color: 0x212121 }), foot));
  }
  return jointFrames;
}

// How high the body stands with every joint at zero: the legs' reach straight down.
function standingHeight(model) {
  let reach = 0;
  model.joints.forEach((joint, index) => {
    const first = model.joints.findIndex((j) => j.leg === joint.leg);
    if (joint.leg === 0 && index !== first) {
      reach -= joint.origin[2];
    }
  });
  return reach - model.feet[0][2];
}

export class RobotView {
  constructor(container, model) {
    model = { ...model, linkRadius: model.body.width * 0.07, standingHeight: standingHeight(model) };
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

    const span = Math.max(model.body.length, model.body.width) * 2.5;
    const grid = new GridHelper(span * 2, 20, 0x90a4ae, 0xcfd8dc);
    this.scene.add(grid);

    // Robot z up becomes the scene's y up.
    this.robot = new Group();
    this.robot.rotation.x = -Math.PI / 2;
    this.robot.position.y = model.standingHeight;
    this.scene.add(this.robot);
    this.jointFrames = buildRobot(model, this.robot);
    this.zeroPose = this.jointFrames.map((frame) => frame.quaternion.clone());

    this.camera = new PerspectiveCamera(40, 1, span / 100, span * 20);
    this.camera.position.set(span * 0.55, span * 0.35, span * 0.65);
    this.controls = new OrbitControls(this.camera, this.renderer.domElement);
    this.controls.target.set(0, model.standingHeight * 0.6, 0);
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
