import { DataTexture, DataTextureLoader, LoadingManager, Texture } from 'three';
import { DecodedImage, InitOptions, TgaInfo, TgaWarning } from './index.js';

export interface TGATexData {
  data: Uint8Array;
  width: number;
  height: number;
  format: number;
  type: number;
  flipY: true;
  generateMipmaps: true;
  minFilter: number;
  tga: { info: TgaInfo; hasAlpha: boolean; premultiplied: boolean; warnings: TgaWarning[] };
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
  loadAsync(url: string, onProgress?: (event: ProgressEvent) => void): Promise<DataTexture>;
  parse(buffer: ArrayBuffer | ArrayBufferView, name?: string): TGATexData;
}
