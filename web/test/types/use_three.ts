// SPDX-License-Identifier: MIT
// The loader's types as a three.js program uses them (checked by tsc, never run).
import { DataTexture, LoadingManager, SRGBColorSpace } from 'three';
import { TGALoader, type TGATexData } from 'tgafilter/three';

await TGALoader.init();
const loader = new TGALoader(new LoadingManager()).setAlpha(true).setMaxPixels(1 << 24);
const texture: DataTexture = await loader.loadAsync('crate.tga');
texture.colorSpace = SRGBColorSpace;
loader.load('crate.tga', (t: DataTexture, data: TGATexData) => void [t.image, data.tga.info.alpha.decidedBy]);
const parsed: TGATexData = loader.parse(new ArrayBuffer(18), 'crate.tga');
export const used = [parsed.width, parsed.tga.hasAlpha];
