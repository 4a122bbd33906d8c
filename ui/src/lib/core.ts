// Reaching the core and hearing WindowRoot's events: every call of the front
// end goes through these helpers.
import { errorText, internals, invoke, schemeUrl } from '../shell/page';
import { markPopupShown } from './awake';

export { errorText };

/** Largest image the core takes (48 MiB); larger ones are refused here, unread. */
export const maxImageBytes = 50_331_648;

export interface Attachment {
  id: string;
  width: number;
  height: number;
}

/** Calls op `op`; resolves with its JSON reply, rejects with the core's text. */
export function dispatchOp<T = unknown>(op: string, args: object | null = {}): Promise<T> {
  return invoke<T>('dispatch', { op, args: args ?? {} });
}

/** Stages pasted image bytes with the core. */
export async function stageImage(file: Blob): Promise<Attachment> {
  if (file.size > maxImageBytes) throw 'Das Bild ist zu gross.';
  const bytes = new Uint8Array(await file.arrayBuffer());
  return invoke<Attachment>('stage_image', bytes);
}

/**
 * Stages pasted images one by one, each on its own: a failure is reported and
 * the images after it are still staged and handed to `take`.
 */
export async function stageEach(
  files: Blob[],
  take: (image: Attachment) => unknown,
  stage: (file: Blob) => Promise<Attachment> = stageImage,
  report: (error: unknown) => void = reportError,
): Promise<void> {
  for (const file of files) {
    try {
      await take(await stage(file));
    } catch (error) {
      report(error);
    }
  }
}

/** Shows a catalogue message in the toast window. */
export function showNotice(message: string): Promise<unknown> {
  return dispatchOp('notice', { message });
}

/** Opens the options (or share) menu anchored at `button`. */
export async function openOptionsMenu(button: Element, id: number | null, mode = 'options'): Promise<unknown> {
  const r = button.getBoundingClientRect();
  const reply = await dispatchOp('open', {
    kind: 'menu',
    id,
    mode,
    anchor: [r.left, r.top, r.right, r.bottom],
    requested_at: Date.now(),
  });
  markPopupShown();
  return reply;
}

export function resetWindow(): void {
  dispatchOp('reset').catch(reportError);
}

/** Listens to WindowRoot's DOM event "velmora-<name>"; returns the function that stops it. */
export function onAppEvent<T = unknown>(name: string, handler: (detail: T) => void): () => void {
  const listener = (event: Event) => handler((event as CustomEvent<T>).detail);
  window.addEventListener(`velmora-${name}`, listener);
  return () => window.removeEventListener(`velmora-${name}`, listener);
}

/** Sends a failure to the window's error banner. */
export function reportError(error: unknown): void {
  window.dispatchEvent(new CustomEvent('velmora-error', { detail: errorText(error) }));
}

/** The image scheme URL of a staged or stored image, or of its thumbnail. */
export function imageUrl(id: string, thumbnail = false): string {
  return schemeUrl(thumbnail ? `${id}_thumb.webp` : `${id}.png`);
}

/** The image files of a paste, in clipboard order; the default paste is prevented when there are any. */
export function clipboardImages(event: ClipboardEvent): File[] {
  const files: File[] = [];
  for (const item of Array.from(event.clipboardData?.items ?? [])) {
    if (item.kind !== 'file' || !item.type.startsWith('image/')) continue;
    const file = item.getAsFile();
    if (file) files.push(file);
  }
  if (files.length > 0) event.preventDefault();
  return files;
}

/**
 * The images of a paste, in clipboard order. WebKitGTK gives a paste from an
 * X11 clipboard that holds only an image no data at all, so the page then reads
 * the clipboard itself (allowed while the paste runs). Rejects when an image
 * the clipboard names cannot be read.
 */
export async function pastedImages(event: ClipboardEvent): Promise<Blob[]> {
  const files = clipboardImages(event);
  if (files.length > 0 || (event.clipboardData?.types?.length ?? 0) > 0) return files;
  if (!navigator.clipboard?.read) return [];
  let items: ClipboardItems;
  try {
    items = await navigator.clipboard.read();
  } catch {
    return []; // an empty or unreadable clipboard pastes nothing
  }
  const images: Blob[] = [];
  for (const item of items) {
    const type = item.types.find((t) => t.startsWith('image/'));
    if (type) images.push(await item.getType(type));
  }
  return images;
}

/** The page's own window, with the four window operations the views may use. */
export const currentWindow = {
  get label(): string {
    return internals().label;
  },
  startDragging: () => invoke<null>('window.start_dragging', null),
  startResizeDragging: (direction: string) => invoke<null>('window.start_resize_dragging', direction),
  outerPosition: () => invoke<{ x: number; y: number }>('window.outer_position', null),
  innerSize: () => invoke<{ width: number; height: number }>('window.inner_size', null),
};
