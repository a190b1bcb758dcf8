// Screenshots (PNG) and short recordings (WebM) of the panel, downloaded.
export function download(blob, name) {
  const url = URL.createObjectURL(blob);
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 10000);
}

export function screenshot(canvas, name) {
  return new Promise((resolve, reject) => {
    canvas.toBlob((blob) => {
      if (!blob) return reject(new Error('the browser made no PNG'));
      download(blob, name);
      resolve(blob);
    }, 'image/png');
  });
}

export function recordingSupported() {
  return typeof MediaRecorder === 'function' && typeof HTMLCanvasElement.prototype.captureStream === 'function';
}

// Records the canvas, one video frame each time the page draws it (after
// the passes of an animation frame, or a step), for at most `maxMs`.
export class WebmRecorder {
  constructor(canvas, { maxMs = 10000, onStop = () => {} } = {}) {
    const types = ['video/webm;codecs=vp9', 'video/webm;codecs=vp8', 'video/webm'];
    const type = types.find((t) => MediaRecorder.isTypeSupported(t));
    if (!type) throw new Error('this browser cannot record WebM');
    this.stream = canvas.captureStream(0);
    this.track = this.stream.getVideoTracks()[0];
    this.chunks = [];
    this.recorder = new MediaRecorder(this.stream, { mimeType: type });
    this.recorder.ondataavailable = (e) => { if (e.data.size > 0) this.chunks.push(e.data); };
    this.stopped = new Promise((resolve) => {
      this.recorder.onstop = () => {
        const blob = new Blob(this.chunks, { type: 'video/webm' });
        this.track.stop();
        onStop(blob);
        resolve(blob);
      };
    });
    this.recorder.start(250);
    this.timer = setTimeout(() => this.stop(), maxMs);
  }

  // After the panel is drawn.
  frame() { if (this.recorder.state === 'recording') this.track.requestFrame(); }

  stop() {
    clearTimeout(this.timer);
    if (this.recorder.state !== 'inactive') this.recorder.stop();
    return this.stopped;
  }
}
