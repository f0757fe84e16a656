// Moves the clear rectangle where the program says, and says when it did.
const bridge = window.__quarnBridge;
const hole = document.querySelector(".hole");

function place({ x, y, width, height }) {
  hole.style.transform = `translate(${x}px, ${y}px)`;
  hole.style.width = `${width}px`;
  hole.style.height = `${height}px`;
}

async function main() {
  place({ x: 20, y: 20, width: 160, height: 120 });
  const handler = bridge.registerCallback((envelope) => {
    place(envelope.payload);
    void bridge.invoke("veil_moved", {});
  });
  await bridge.invoke("shell:listen", { event: "veil:move", target: { kind: "any" }, handler });
  await bridge.invoke("veil_ready", {});
}

main().catch((error) => console.log(String(error)));
