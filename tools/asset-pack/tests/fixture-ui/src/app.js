import { shout } from "./util.js";
export { words } from './strings.js';

const backend = window.__quarnBridge ? null : import("../dev/mock.js");
// A text that merely looks like an import is no import: "./strings.js"
document.getElementById("app").textContent = shout("ready", backend);
