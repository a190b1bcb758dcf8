// Files for the console from the page's "Open" button (a file input) and
// from a drop onto a target: each is read whole and handed to `open` with
// its name. A drop of something that is not a file (text, a link) is said
// to `refuse` instead.
export async function readFile(file) {
  return new Uint8Array(await file.arrayBuffer());
}

export function bindOpen({ button, input, dropTarget, open, refuse }) {
  button.addEventListener('click', () => input.click());
  input.addEventListener('change', async () => {
    const file = input.files?.[0];
    if (!file) return;
    const bytes = await readFile(file);
    input.value = '';  // the same file again is a change again
    await open(bytes, file.name);
  });
  const over = (e) => {
    e.preventDefault();
    if (e.dataTransfer) e.dataTransfer.dropEffect = 'copy';
    dropTarget.classList.add('dropping');
  };
  dropTarget.addEventListener('dragenter', over);
  dropTarget.addEventListener('dragover', over);
  dropTarget.addEventListener('dragleave', () => dropTarget.classList.remove('dropping'));
  dropTarget.addEventListener('drop', async (e) => {
    e.preventDefault();
    dropTarget.classList.remove('dropping');
    const file = e.dataTransfer?.files?.[0];
    if (!file) {
      refuse('what was dropped is not a file: drop an image (.elf or .bin) or a snapshot');
      return;
    }
    await open(await readFile(file), file.name);
  });
}
