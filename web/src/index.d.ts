// SPDX-License-Identifier: MIT
// tgafilter: TGA files decoded in WebAssembly by the TARGA filter and tgahost.

/** Where the WebAssembly module is: by default dist/tgafilter-simd.wasm of this package (dist/tgafilter.wasm where the engine has no 128-bit vectors). */
export type WasmSource = string | URL | Response | ArrayBuffer | ArrayBufferView | WebAssembly.Module;

export interface InitOptions {
  wasm?: WasmSource;
}

/** Loads the module; call (and await) once before decode, describe or StreamDecoder. */
export function init(options?: InitOptions): Promise<void>;

/** tgahost's pixel limit, used when maxPixels is not given. */
export function defaultMaxPixels(): number;

export interface DecodeOptions {
  /** Keep the file's alpha by the alpha rules (default true); false: colour alone. */
  alpha?: boolean;
  /** Four channels (RGBA) whatever the file holds; alpha 255 where it has none. */
  rgba?: boolean;
  /** The largest picture accepted, in pixels; Infinity for none. Default: defaultMaxPixels(). */
  maxPixels?: number;
  /**
   * The picture made at [width, height] (with fit, the largest inside it with the file's aspect,
   * never larger): each pixel the mean of its box of the file's pixels, alpha-weighted colour
   * with alpha; made while the rows stream. maxPixels then limits the picture made.
   */
  size?: [number, number] | { width: number; height: number };
  /** size is a box to fit inside (a preview), not the size. */
  fit?: boolean;
  /** The file's name, put before error messages. */
  name?: string;
  /**
   * decode only: the caller's array, written from its start (a RangeError
   * if it is too short); data is then a view of it. One array kept from
   * decode to decode costs no fresh memory.
   */
  into?: ArrayBuffer | ArrayBufferView;
}

export type AlphaRule =
  | 'stores-none'
  | 'extension-opaque'
  | 'extension-stored'
  | 'descriptor-opaque'
  | 'descriptor-stored';

export interface AlphaDecision {
  hasAlpha: boolean;
  /** The rule that decided. */
  decidedBy: AlphaRule;
  /** Colour already multiplied by alpha (an extension area's attributes type 4). */
  premultiplied: boolean;
  /** The extension area's attributes type; null without one. */
  extensionAttributesType: number | null;
  /** The channels of a decode that keeps alpha. */
  channels: 1 | 2 | 3 | 4;
  /** The decision in words. */
  words: string;
}

/**
 * What a TGA 2.0 file says about itself (`tgaview info --json`'s
 * "metadata"): each field of its extension area that is there as shown
 * (printable ASCII, other bytes as \xNN), and under `stored` as the file
 * stores it; the developer area's tags; a sentence for each damaged field.
 */
export interface TgaMetadata {
  footer: boolean;
  extensionOffset: number;
  developerOffset: number;
  extension: {
    author?: string;
    comments?: string[];
    /** The comment lines joined by "\n". */
    comment?: string;
    /** ISO 8601. */
    date?: string;
    jobName?: string;
    jobTime?: string;
    software?: string;
    /** "1.40", with its letter: "1.40b". */
    version?: string;
    softwareWithVersion?: string;
    /** Red, green, blue, alpha. */
    keyColor?: [number, number, number, number];
    pixelAspectRatio?: number;
    gamma?: number;
    colorCorrectionOffset?: number;
    postageStamp?: { width: number; height: number; offset: number };
    scanLineOffset?: number;
    attributesType: number;
    stored: Record<string, unknown>;
  } | null;
  developer: { count: number; tags: { tag: number; offset: number; size: number; inFile: boolean }[] } | null;
  damage: string[];
}

/** What `tgaview info --json` reports of the file, and the alpha decision. */
export interface TgaInfo {
  type: number;
  typeName: string;
  compression: 'none' | 'run-length' | 'Huffman and delta';
  width: number;
  height: number;
  depth: number;
  alphaBits: number;
  orientation: 'top-left' | 'top-right' | 'bottom-left' | 'bottom-right';
  colorMap: { type: number; first: number; length: number; entryBits: number };
  idLength: number;
  id: string;
  fileSize: number;
  delivers: string;
  filter: {
    formatName: string;
    flags: number;
    flagWords: string;
    width: number;
    height: number;
    bitsPerPixel: number;
    planes: number;
    paletteSize: number;
  };
  alpha: AlphaDecision;
  /** describe() only (null elsewhere): where the pixel data lies and how much of it the file holds. */
  pixelData: {
    offset: number;
    present: number;
    /** The bytes its rows take (run-length: as read with bytes of 255 past the end). */
    needed: number;
    short: boolean;
    rowsFromFile: number;
  } | null;
  /** What the file says about itself; streams: in finish()'s picture only. */
  metadata?: TgaMetadata;
  /** Streams only: the alpha was decided without the file's end (until finish, and when alpha is dropped). */
  alphaProvisional?: boolean;
}

/** Not a failure: the picture was still delivered. */
export interface TgaWarning {
  code: 'DataEndedEarly' | 'BadIndices';
  message: string;
}

export interface DecodedImage {
  width: number;
  height: number;
  /** 4 RGBA, 3 RGB, 2 gray + alpha, 1 gray. */
  channels: 1 | 2 | 3 | 4;
  /** Top row first, left to right, straight alpha; a fresh array of its own, or a view of into. */
  data: Uint8Array;
  hasAlpha: boolean;
  premultiplied: boolean;
  info: TgaInfo;
  warnings: TgaWarning[];
}

/** The whole picture. Throws a TgaError subclass. */
export function decode(bytes: ArrayBuffer | ArrayBufferView, options?: DecodeOptions): DecodedImage;
/** The file's description, without its pixels. */
export function describe(bytes: ArrayBuffer | ArrayBufferView, options?: DecodeOptions): TgaInfo;
/** RGBA bytes of a decoded picture (its own array when it is RGBA already). */
export function rgbaOf(image: Pick<DecodedImage, 'width' | 'height' | 'channels' | 'data'>): Uint8Array;
/** An ImageData for a canvas. */
export function toImageData(image: Pick<DecodedImage, 'width' | 'height' | 'channels' | 'data'>): ImageData;

export interface RowBand {
  /** The first row of the band, counted from the top. */
  y: number;
  height: number;
  width: number;
  channels: 1 | 2 | 3 | 4;
  /** The band's rows, top one first; a fresh copy. */
  data: Uint8Array;
  /** Sent again at the end: the footer changed the alpha. */
  again: boolean;
}

export interface StreamOptions extends DecodeOptions {
  onBegin?(info: TgaInfo): void;
  onRows?(band: RowBand): void;
}

/** A decode fed the bytes as they arrive; rows delivered as they complete. */
export class StreamDecoder {
  constructor(options?: StreamOptions);
  readonly width: number;
  readonly height: number;
  push(chunk: ArrayBuffer | ArrayBufferView): void;
  finish(): DecodedImage;
  close(): void;
}

/** A streamed decode of a fetch() Response, a ReadableStream or an iterable of chunks. */
export function decodeStream(
  source: Response | ReadableStream<Uint8Array> | AsyncIterable<ArrayBufferView> | Iterable<ArrayBufferView>,
  options?: StreamOptions & InitOptions,
): Promise<DecodedImage>;

export interface WorkerDecodeOptions extends DecodeOptions {
  /** Hand the input's buffer over to the worker instead of copying it. */
  transfer?: boolean;
  /** As decode's; its buffer moves to the worker and back (a failure's error carries it as into). */
  into?: ArrayBuffer | ArrayBufferView;
}

/** Decoding in a Web Worker (in node, a worker thread). */
export class TgaWorker {
  constructor(options?: { wasm?: string | URL | WebAssembly.Module });
  init(): Promise<void>;
  decode(bytes: ArrayBuffer | ArrayBufferView, options?: WorkerDecodeOptions): Promise<DecodedImage>;
  describe(bytes: ArrayBuffer | ArrayBufferView, options?: WorkerDecodeOptions): Promise<TgaInfo>;
  terminate(): Promise<void>;
}

export class TgaError extends Error {
  /** tgahost's name for the failure: "TooManyPixels", "NotTga", ... */
  code: string;
  file?: string;
}
export class NotTgaError extends TgaError {}
export class UnsupportedError extends TgaError {}
export class DamagedFileError extends TgaError {}
export class TooManyPixelsError extends TgaError {}
export class OutOfMemoryError extends TgaError {}
