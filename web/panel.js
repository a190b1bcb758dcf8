// The panel on a canvas: RGB565 widened to 8 bits a channel by bit
// replication (exact: the top bits come back by shifting), and the largest
// whole scale in device pixels that fits.
//
// The canvas keeps the panel's own 220 x 176 pixels (screenshots, recordings
// and the tests read them as they are) and the browser enlarges it with
// image-rendering: pixelated. The shown size is a whole number of device
// pixels per panel pixel, so that every panel pixel is the same square of
// device pixels: on a 3x phone 5 device pixels, 1100 / 3 CSS pixels wide.
export function widen565(colour, rgba, at) {
  const r = (colour >> 11) & 31, g = (colour >> 5) & 63, b = colour & 31;
  rgba[at] = (r << 3) | (r >> 2);
  rgba[at + 1] = (g << 2) | (g >> 4);
  rgba[at + 2] = (b << 3) | (b >> 2);
  rgba[at + 3] = 255;
}

export class PanelView {
  constructor(canvas, width, height) {
    this.canvas = canvas;
    this.width = width;
    this.height = height;
    canvas.width = width;
    canvas.height = height;
    this.context = canvas.getContext('2d', { alpha: false });
    this.image = this.context.createImageData(width, height);
  }

  draw(panel) {
    const rgba = this.image.data;
    for (let i = 0; i < panel.length; i += 1) widen565(panel[i], rgba, i * 4);
    this.context.putImageData(this.image, 0, 0);
  }

  // Sets the canvas's shown size to the largest whole multiple of the panel
  // in device pixels that fits in w x h CSS pixels (at least 1); returns
  // the device pixels per panel pixel.
  fit(w, h, dpr = 1) {
    const scale = wholeScale(w, h, this.width, this.height, dpr);
    this.canvas.style.width = `${(this.width * scale) / dpr}px`;
    this.canvas.style.height = `${(this.height * scale) / dpr}px`;
    return scale;
  }
}

// Device pixels per panel pixel for w x h CSS pixels at `dpr` device pixels
// per CSS pixel.
export function wholeScale(w, h, width, height, dpr = 1) {
  return Math.max(1, Math.floor(Math.min((w * dpr) / width, (h * dpr) / height)));
}
