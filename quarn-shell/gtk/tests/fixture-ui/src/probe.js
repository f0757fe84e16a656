import { report } from "./report.js";

const bridge = window.__quarnBridge;

async function main() {
  const results = {};
  results.bridge = typeof bridge === "object" && typeof bridge.invoke === "function";
  results.inlineRan = window.inlineRan === true;
  results.styled = getComputedStyle(document.querySelector(".card")).borderTopStyle;
  results.inlineStyle = getComputedStyle(document.getElementById("status")).fontStyle;
  results.fetchBlocked = await fetch("/probe.html").then(() => false, () => true);
  let heardPing;
  const heard = new Promise((resolve) => {
    heardPing = bridge.registerCallback(resolve, true);
  });
  results.listenId = await bridge.invoke("shell:listen", {
    event: "probe:ping",
    target: { kind: "any" },
    handler: heardPing,
  });
  results.echo = await bridge.invoke("probe_echo", { text: "héllo", n: 3 });
  results.notAllowed = await bridge.invoke("plugin:window|close", {}).catch((error) => error);
  results.notFound = await bridge.invoke("nope", {}).catch((error) => error);
  await bridge.invoke("probe_ready", {});
  results.heard = await heard;
  document.getElementById("status").textContent = "round trip done";
  await report(results);
}

main().catch((error) => report({ error: String(error) }));
