// SPDX-License-Identifier: MIT
// Decoding failures as exception classes, by tgahost's error codes; the
// message is tgahost's own, after the file's name when one was given.

export class TgaError extends Error {
  constructor(message, { code = 'Unknown', file } = {}) {
    super(file ? `${file}: ${message}` : message);
    this.name = new.target.name;
    this.code = code; // tgahost's name for it: "TooManyPixels", "NotTga", ...
    this.file = file;
  }
}

// Not a TARGA file at all (another format's bytes, or a header none of TARGA's).
export class NotTgaError extends TgaError {}
// A TARGA type or depth that the filter does not read.
export class UnsupportedError extends TgaError {}
// The file is damaged: it ends in its header, colour map or before its pixels,
// claims no pixels, or is far too short for the large picture it claims.
export class DamagedFileError extends TgaError {}
// More pixels than the limit (maxPixels) allows: refused before any allocation.
export class TooManyPixelsError extends TgaError {}
// The picture does not fit in memory.
export class OutOfMemoryError extends TgaError {}

const classes = {
  NotTga: NotTgaError,
  UnsupportedType: UnsupportedError,
  UnsupportedDepth: UnsupportedError,
  BadHeader: DamagedFileError,
  MostlyFiller: DamagedFileError,
  EmptyImage: DamagedFileError,
  TruncatedFile: DamagedFileError,
  ColourMapCutShort: DamagedFileError,
  FilterFailed: DamagedFileError,
  TooManyPixels: TooManyPixelsError,
  NoMemory: OutOfMemoryError,
};

// The exception for a report's error ({code, message}).
export function errorFor({ code, message }, file) {
  const Class = classes[code] ?? TgaError;
  return new Class(message, { code, file });
}

// The same exception again from its plain fields (sent from a worker).
export function revive({ name, code, message, file }) {
  const Class = Object.values(classes).find((c) => c.name === name) ?? TgaError;
  const error = new Class('', { code, file });
  error.message = message;
  return error;
}
