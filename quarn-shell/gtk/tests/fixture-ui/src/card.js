// Says when the card is laid out, so that the test sizes a window whose
// document is as tall as the window, and reports the height the page gets.
const bridge = window.__quarnBridge;
void document.body.offsetHeight;
addEventListener("resize", () => bridge.invoke("card_height", { height: innerHeight }));
bridge.invoke("card_ready", {});
