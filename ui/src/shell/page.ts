// The shell's page interface: the only way this page reaches the native core.
// The shell injects `window.__VELMORA_INTERNALS__` before the page loads; it
// carries the window's label, the command and event channels and, where the
// image scheme is not served under its usual origin, how to reach it.

export interface Internals {
  /** The label of the window this page is shown in. */
  readonly label: string;
  /** Calls a core command; resolves with the reply's JSON text, rejects with the error text. */
  invoke(command: string, body: unknown): Promise<string>;
  /** Subscribes to a core event addressed to this window; returns the unsubscribe function. */
  listen(name: string, handler: (payload: unknown) => void): () => void;
  /** The URL of a file of the image scheme; the scheme's own origin when absent. */
  imageUrl?(name: string): string;
}

declare global {
  interface Window {
    __VELMORA_INTERNALS__?: Internals;
  }
}

/** The origin under which the shell serves the image scheme (also in the page's policy). */
export const imageOrigin = 'velmora-image://localhost';

export function internals(): Internals {
  const found = window.__VELMORA_INTERNALS__;
  if (!found) throw 'Die Verbindung zum Programm fehlt.';
  return found;
}

/** The failure text of a rejected call, without any "Error: " prefix. */
export function errorText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  return String(error);
}

/** Calls a command; resolves with the parsed reply, rejects with a plain text. */
export async function invoke<T = unknown>(command: string, body: unknown): Promise<T> {
  let text: string;
  try {
    text = await internals().invoke(command, body);
  } catch (error) {
    throw errorText(error);
  }
  return JSON.parse(text) as T;
}

/** The scheme URL of an image file name. */
export function schemeUrl(name: string): string {
  const api = window.__VELMORA_INTERNALS__;
  if (api?.imageUrl) return api.imageUrl(name);
  return `${imageOrigin}/${encodeURIComponent(name)}`;
}
