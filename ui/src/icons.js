// The icon set (16 by 16 outlines in the current text colour) and the product mark.

const OUTLINE = { fill: 'none', 'stroke-width': '1.6', 'stroke-linecap': 'round', 'stroke-linejoin': 'round' };

function svg(body, drawing = {}) {
  const attributes = { ...OUTLINE, ...drawing };
  const written = Object.entries(attributes)
    .filter(([, value]) => value !== null)
    .map(([name, value]) => ` ${name}="${value}"`)
    .join('');
  return (
    `<svg viewBox="0 0 16 16" width="16" height="16" aria-hidden="true" focusable="false" ` +
    `stroke="currentColor"${written}>${body}</svg>`
  );
}

const path = (d) => `<path d="${d}"/>`;

// The push-pin stands upright in these coordinates and is tilted as a whole.
const PIN_BODY = 'M6.7 1.9h2.6v3.8l2.5 2.5v1.3H4.2V8.2l2.5-2.5z';
const PIN_CAP = 'M5.8 1.9h4.4';
const PIN_NEEDLE = 'M8 9.6v4.7';
const tilted = (body) => `<g transform="rotate(45 8 8)">${body}</g>`;

const GEAR_SPOKES = Array.from({ length: 8 }, (_, index) => {
  const angle = (index * Math.PI) / 4;
  const at = (radius) => [8 + radius * Math.cos(angle), 8 + radius * Math.sin(angle)].map((v) => v.toFixed(2));
  const [x1, y1] = at(4.3);
  const [x2, y2] = at(6.2);
  return `M${x1} ${y1}L${x2} ${y2}`;
}).join('');

export const icons = {
  speaker: svg(path('M2.5 6.1v3.8h2.4L8.4 13V3L4.9 6.1z') + path('M10.9 5.8a3.1 3.1 0 0 1 0 4.4') + path('M12.7 4a5.6 5.6 0 0 1 0 8')),
  pin: svg(tilted(path(PIN_BODY) + path(PIN_CAP) + path(PIN_NEEDLE))),
  pinFill: svg(
    tilted(`<path d="${PIN_BODY}" fill="currentColor"/>` + path(PIN_CAP) + path(PIN_NEEDLE)),
    { 'stroke-width': '1.2', 'stroke-linecap': null },
  ),
  close: svg(path('M4 4l8 8M12 4l-8 8'), { 'stroke-width': '1.7', 'stroke-linejoin': null }),
  plus: svg(path('M8 3v10M3 8h10'), { 'stroke-width': '1.8', 'stroke-linejoin': null }),
  check: svg(path('M3.2 8.4l3 3 6.6-6.8'), { 'stroke-width': '1.9' }),
  copy: svg(
    '<rect x="5.6" y="5.6" width="8" height="8" rx="1.6"/>' +
      path('M10.4 5.6V3.7c0-.7-.5-1.2-1.2-1.2H3.7c-.7 0-1.2.5-1.2 1.2v5.5c0 .7.5 1.2 1.2 1.2h1.9'),
    { 'stroke-linecap': null, 'stroke-linejoin': null },
  ),
  sparkle: svg(
    path('M7 1.8c.5 2.9 1.8 4.2 4.7 4.7-2.9.5-4.2 1.8-4.7 4.7-.5-2.9-1.8-4.2-4.7-4.7 2.9-.5 4.2-1.8 4.7-4.7z') +
      path('M12.2 10c.2 1.1.7 1.6 1.8 1.8-1.1.2-1.6.7-1.8 1.8-.2-1.1-.7-1.6-1.8-1.8 1.1-.2 1.6-.7 1.8-1.8z'),
    { 'stroke-linecap': null },
  ),
  retry: svg(path('M13.2 8A5.2 5.2 0 1 1 11.7 4.4') + path('M12 1.7v2.9H9.1')),
  send: svg(path('M8 13.2V3.2M4 7.2l4-4 4 4'), { 'stroke-width': '1.8' }),
  swap: svg(path('M2.5 5.2h10.5M10.3 2.5L13 5.2l-2.7 2.7M13.5 10.8H3M5.7 8.1L3 10.8l2.7 2.7'), { 'stroke-width': '2' }),
  chevDown: svg(path('M4 6l4 4 4-4'), { 'stroke-width': '2' }),
  chevRight: svg(path('M6 4l4 4-4 4'), { 'stroke-width': '2' }),
  search: svg('<circle cx="7" cy="7" r="4.4"/>' + path('M10.3 10.3l3.3 3.3')),
  trash: svg(
    path('M2.8 4.3h10.4M6.2 4.3V2.8h3.6v1.5M4.2 4.3l.7 8.6c.1.7.6 1.1 1.2 1.1h3.8c.6 0 1.1-.4 1.2-1.1l.7-8.6') +
      path('M6.8 7v4.2M9.2 7v4.2'),
  ),
  share: svg(
    path('M8 9.8V2.4M5.2 5.1L8 2.3l2.8 2.8') +
      path('M5.6 7.4H4.1c-.6 0-1.1.5-1.1 1.1v4.4c0 .6.5 1.1 1.1 1.1h7.8c.6 0 1.1-.5 1.1-1.1V8.5c0-.6-.5-1.1-1.1-1.1h-1.5'),
  ),
  doc: svg(
    path('M9.4 1.8H4.4c-.6 0-1.1.5-1.1 1.1v10.2c0 .6.5 1.1 1.1 1.1h7.2c.6 0 1.1-.5 1.1-1.1V5.1z') + path('M9.4 1.8v3.3h3.3'),
    { 'stroke-linecap': null },
  ),
  cards: svg('<rect x="2.3" y="5.6" width="11.4" height="8.2" rx="1.6"/>' + path('M4.4 3h7.2')),
  link: svg(
    path('M6.9 9.1a2.6 2.6 0 0 0 3.7 0l2.2-2.2a2.6 2.6 0 0 0-3.7-3.7l-.9.9') +
      path('M9.1 6.9a2.6 2.6 0 0 0-3.7 0L3.2 9.1a2.6 2.6 0 0 0 3.7 3.7l.9-.9'),
  ),
  external: svg(
    path('M9.6 2.4h4v4M13.4 2.6L7.6 8.4') +
      path('M11.6 9.6v2.9c0 .6-.5 1.1-1.1 1.1H3.5c-.6 0-1.1-.5-1.1-1.1V5.5c0-.6.5-1.1 1.1-1.1h2.9'),
  ),
  person: svg('<circle cx="8" cy="5.2" r="2.7"/>' + path('M2.8 14c.5-2.7 2.6-4.3 5.2-4.3s4.7 1.6 5.2 4.3')),
  gear: svg('<circle cx="8" cy="8" r="2.5"/>' + path(GEAR_SPOKES)),
  keyboard: svg(
    '<rect x="1.7" y="3.8" width="12.6" height="8.4" rx="1.6"/>' +
      path('M4.6 6.6h.01M7 6.6h.01M9.4 6.6h.01M11.8 6.6h.01M5.6 9.5h4.8'),
  ),
  globe: svg(
    '<circle cx="8" cy="8" r="6"/>' +
      path('M2 8h12M8 2c1.6 1.7 2.4 3.7 2.4 6S9.6 12.3 8 14c-1.6-1.7-2.4-3.7-2.4-6S6.4 3.7 8 2z'),
  ),
  block: svg('<circle cx="8" cy="8" r="5.8"/>' + path('M3.9 12.1l8.2-8.2')),
  clock: svg(path('M2.6 8A5.4 5.4 0 1 0 3.3 5.3') + path('M2.7 2.4v2.8h2.8') + path('M8 5.2V8l2 1.4')),
  sliders: svg(
    path('M2.4 5h1.5M7.3 5h6.3M2.4 11h6.3M12.1 11h1.5') +
      '<circle cx="5.6" cy="5" r="1.7"/><circle cx="10.4" cy="11" r="1.7"/>',
  ),
  info: svg('<circle cx="8" cy="8" r="6"/>' + path('M8 7.3v3.9M8 4.9h.01')),
  bookmark: svg(path('M4.2 2.4h7.6v11.3L8 10.9l-3.8 2.8z'), { 'stroke-linecap': null }),
  shield: svg(path('M8 1.8l5 1.9v3.7c0 3.1-2.1 5.6-5 6.8-2.9-1.2-5-3.7-5-6.8V3.7z') + path('M5.8 8l1.6 1.6 2.9-3')),
};

export const PRODUCT_GOLD = '#E4B23C';

// The product mark: two brackets, the left one lower, with a bar between them.
// Small sizes draw heavier strokes so the mark stays legible.
export function brandGlyph(size = 32) {
  const weight = size < 18 ? 9 : size < 26 ? 8 : 7;
  const barWidth = size < 18 ? 12 : 13;
  const barFill = size >= 26 ? PRODUCT_GOLD : 'currentColor';
  const barX = 33 - barWidth / 2;
  return (
    `<svg viewBox="0 0 66 64" width="${size}" height="${(size * 64) / 66}" aria-hidden="true" focusable="false">` +
    `<g fill="none" stroke="currentColor" stroke-width="${weight}" stroke-linejoin="miter" stroke-linecap="butt">` +
    `<path d="M23 18H9v40h14"/><path d="M43 6h14v40H43"/></g>` +
    `<rect x="${barX}" y="${32 - weight / 2}" width="${barWidth}" height="${weight}" fill="${barFill}"/>` +
    `</svg>`
  );
}
