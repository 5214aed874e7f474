// SPDX-License-Identifier: MIT
import {
  DataTexture,
  DataTextureLoader,
  DataTextureLoaderTexData,
  LoadingManager,
  MinificationTextureFilter,
  PixelFormat,
  TextureDataType,
} from 'three';
import { InitOptions, TgaInfo, TgaMetadata, TgaWarning } from './index.js';

export interface TGATexData extends DataTextureLoaderTexData {
  data: Uint8Array;
  width: number;
  height: number;
  format: PixelFormat;
  type: TextureDataType;
  flipY: true;
  generateMipmaps: true;
  minFilter: MinificationTextureFilter;
  /** What the file is (tgaview info's fields, the alpha decision), what it says about itself, and its warnings. */
  tga: { info: TgaInfo; metadata: TgaMetadata; hasAlpha: boolean; premultiplied: boolean; warnings: TgaWarning[] };
}

/** three.js's TGALoader interface over tgafilter; textures are RGBA with alpha by the rules. */
export class TGALoader extends DataTextureLoader {
  constructor(manager?: LoadingManager);
  /** Loads the WebAssembly module; parse() needs it, load and loadAsync wait for it themselves. */
  static init(options?: InitOptions): Promise<void>;
  setAlpha(alpha: boolean): this;
  setMaxPixels(maxPixels: number | undefined): this;
  load(
    url: string,
    onLoad?: (texture: DataTexture, texData: TGATexData) => void,
    onProgress?: (event: ProgressEvent) => void,
    onError?: (err: unknown) => void,
  ): DataTexture;
  /** name: put before error messages. */
  parse(buffer: ArrayBuffer, name?: string): TGATexData;
}
