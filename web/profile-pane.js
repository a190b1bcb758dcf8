// The profile pane: the chip console's top functions by cycles over the last
// N passes, as rows of a table (name, cycles, share).
import { grouped } from './readout.js';

export function profileRows(rows) {
  return rows.map(({ name, cycles, share }) => [
    name,
    grouped(cycles),
    `${(share * 100).toFixed(1)} %`,
  ]);
}

export function showProfile(table, rows) {
  const body = table.tBodies[0] ?? table.createTBody();
  body.replaceChildren();
  for (const cells of profileRows(rows)) {
    const tr = body.insertRow();
    for (const text of cells) tr.insertCell().textContent = text;
  }
}
