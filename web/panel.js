// The panel on a canvas: RGB565 widened to 8 bits a channel by bit
// replication (exact: the top bits come back by shifting), and the largest
// whole scale that fits.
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
  // that fits in w x h CSS pixels (at least 1).
  fit(w, h) {
    const scale = wholeScale(w, h, this.width, this.height);
    this.canvas.style.width = `${this.width * scale}px`;
    this.canvas.style.height = `${this.height * scale}px`;
    return scale;
  }
}

export function wholeScale(w, h, width, height) {
  return Math.max(1, Math.floor(Math.min(w / width, h / height)));
}
