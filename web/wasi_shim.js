// The few WASI calls the module imports (it runs no program: it is a library of functions). Only
// a message written to standard error before a trap is ever written; it goes to the console.
"use strict";

function wasiShim(memory) {
  const decoder = new TextDecoder();
  return {
    fd_write(fd, iovs, iovsLength, writtenAt) {
      const view = new DataView(memory().buffer);
      let text = "";
      let written = 0;
      for (let i = 0; i < iovsLength; i++) {
        const base = view.getUint32(iovs + 8 * i, true);
        const length = view.getUint32(iovs + 8 * i + 4, true);
        text += decoder.decode(new Uint8Array(memory().buffer, base, length));
        written += length;
      }
      view.setUint32(writtenAt, written, true);
      if (text.trim() !== "") console.warn(`trelvane (fd ${fd}): ${text.trimEnd()}`);
      return 0;
    },
    fd_close() {
      return 0;
    },
    fd_seek() {
      return 70; // ESPIPE: nothing is a file here
    },
  };
}
