// SPDX-License-Identifier: MIT
// The module the tests load: the package's own choice, or the one of dist/
// that TGA_WASM_MODULE names (CTest runs some tests again with the plain
// module, which engines without 128-bit vectors load).
export function moduleUnderTest() {
  const name = process.env.TGA_WASM_MODULE;
  return name ? { wasm: new URL(`../../dist/${name}`, import.meta.url) } : {};
}
