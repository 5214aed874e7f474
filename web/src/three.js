// SPDX-License-Identifier: MIT
// A three.js loader with TGALoader's interface (load, loadAsync, parse),
// decoding through tgafilter: every TARGA type and depth the filter reads,
// alpha by tgahost's rules, damaged files refused within the pixel limit.
//
//   import { TGALoader } from 'tgafilter/three';
//   const texture = await new TGALoader().loadAsync('crate.tga');
import {
  ClampToEdgeWrapping,
  DataTexture,
  DataTextureLoader,
  FileLoader,
  LinearFilter,
  LinearMipmapLinearFilter,
  RGBAFormat,
  UnsignedByteType,
} from 'three';
import { decode, init } from './index.js';

// The module's load, as the loading manager sees it.
const MODULE_ITEM = 'tgafilter.wasm';
let ready = false;

export class TGALoader extends DataTextureLoader {
  constructor(manager) {
    super(manager);
    this.alpha = true;
    this.maxPixels = undefined;
  }

  // Loads the WebAssembly module, after which parse() may be called
  // (load and loadAsync do it by themselves). options as tgafilter's init.
  static async init(options) {
    await init(options);
    ready = true;
  }

  // false: colour alone, alpha 255 everywhere.
  setAlpha(alpha) {
    this.alpha = alpha;
    return this;
  }

  // The largest picture accepted, in pixels (default: tgahost's limit).
  setMaxPixels(maxPixels) {
    this.maxPixels = maxPixels;
    return this;
  }

  load(url, onLoad, onProgress, onError) {
    const texture = new DataTexture();
    const fail = (e) => {
      if (onError) onError(e);
      else console.error(e);
    };
    const fetchFile = () => {
      const loader = new FileLoader(this.manager);
      loader.setResponseType('arraybuffer');
      loader.setRequestHeader(this.requestHeader);
      loader.setPath(this.path);
      loader.setWithCredentials(this.withCredentials);
      loader.load(
        url,
        (buffer) => {
          let texData;
          try {
            texData = this.parse(buffer, url);
          } catch (e) {
            fail(e);
            return;
          }
          apply(texture, texData);
          if (onLoad) onLoad(texture, texData);
        },
        onProgress,
        onError,
      );
    };
    if (ready) {
      fetchFile();
    } else {
      this.manager.itemStart(MODULE_ITEM);
      TGALoader.init().then(
        () => {
          this.manager.itemEnd(MODULE_ITEM);
          fetchFile();
        },
        (e) => {
          this.manager.itemError(MODULE_ITEM);
          this.manager.itemEnd(MODULE_ITEM);
          fail(e);
        },
      );
    }
    return texture;
  }

  // The texture data of a file in memory (after init): RGBA, top row first,
  // flipped at upload as three.js does with images. tga: what the file is
  // (tgaview info's fields and the alpha decision), what it says about
  // itself (metadata: author, comments, date, software, ...) and any warnings.
  parse(buffer, name) {
    const image = decode(buffer, { alpha: this.alpha, rgba: true, maxPixels: this.maxPixels, name });
    return {
      data: image.data,
      width: image.width,
      height: image.height,
      format: RGBAFormat,
      type: UnsignedByteType,
      flipY: true,
      generateMipmaps: true,
      minFilter: LinearMipmapLinearFilter,
      tga: {
        info: image.info,
        metadata: image.info.metadata,
        hasAlpha: image.hasAlpha,
        premultiplied: image.premultiplied,
        warnings: image.warnings,
      },
    };
  }
}

function apply(texture, texData) {
  texture.image.width = texData.width;
  texture.image.height = texData.height;
  texture.image.data = texData.data;
  texture.format = texData.format;
  texture.type = texData.type;
  texture.wrapS = ClampToEdgeWrapping;
  texture.wrapT = ClampToEdgeWrapping;
  texture.magFilter = LinearFilter;
  texture.minFilter = texData.minFilter;
  texture.flipY = texData.flipY;
  texture.generateMipmaps = texData.generateMipmaps;
  // Colour already multiplied by alpha (an extension area's attributes type 4):
  // blend it as such (material.premultipliedAlpha); nothing is changed here.
  texture.userData.tga = texData.tga;
  texture.needsUpdate = true;
}
