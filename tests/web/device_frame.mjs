// The device's frame period as boards/common/device_frame.hpp gives it, read
// from the header itself: what the page's pace is checked against.
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

const header = readFileSync(fileURLToPath(new URL('../../boards/common/device_frame.hpp', import.meta.url)), 'utf8');

function constant(name) {
  const m = new RegExp(`constexpr std::uint64_t ${name} = ([0-9']+);`).exec(header);
  if (!m) throw new Error(`device_frame.hpp: no constant ${name}`);
  return Number(m[1].replaceAll("'", ''));
}

export const frameCycles = constant('frameCycles');
export const coreHz = constant('coreHz');
// As the header computes it: whole ns.
export const framePeriodMs = Math.floor((frameCycles * 1e9) / coreHz) / 1e6;
export const deviceFps = 1000 / framePeriodMs;
