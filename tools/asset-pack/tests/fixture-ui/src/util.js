import { words } from "./strings.js";

export function shout(text) {
  return `${text}${words.bang}`;
}
