// SPDX-License-Identifier: MIT
// The functions the module takes from JavaScript, named for emscripten's
// link; src/wasm.js gives the real ones when it instantiates the module.
mergeInto(LibraryManager.library, {
  tw_begin: function () {},
  tw_row: function () {},
  tw_read: function () {},
});
