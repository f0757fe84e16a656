// Shows each check on the page and hands the whole result to the native side.
export function show(results) {
  const list = document.getElementById("checks");
  list.replaceChildren(
    ...Object.entries(results).map(([name, value]) => {
      const item = document.createElement("li");
      item.textContent = `${name}: ${JSON.stringify(value)}`;
      return item;
    }),
  );
}

export function report(results) {
  show(results);
  return window.__quarnBridge.invoke("probe_report", results);
}
