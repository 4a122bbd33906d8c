// The popup menus' rules that need no component: the op chain every menu of
// the page shares, the share rows, and what each action sends and tells.
import { createChain } from '../../lib/chain';

/** One chain for every menu of the page: a new menu's first op waits for the last one of the menu before. */
export const menuChain = createChain();

/** What op "menu-note" answers. */
export interface NoteMenuInfo {
  id: number;
  draft: boolean;
  archived: boolean;
  always_on_top: boolean;
  opacity: number | null;
  has_text: boolean;
  has_images: boolean;
}

export interface ShareRow {
  action: string;
  icon: string | null; // null: the chat app's own picture
  label: string;
}

export const shareRows: readonly ShareRow[] = [
  { action: 'clip', icon: 'copy', label: 'In Zwischenablage kopieren' },
  { action: 'whatsapp', icon: null, label: 'WhatsApp Web' },
  { action: 'mail', icon: 'mail', label: 'Per E-Mail senden' },
  { action: 'chatgpt', icon: 'open', label: 'In ChatGPT öffnen' },
  { action: 'claude', icon: 'open', label: 'In Claude öffnen' },
  { action: 'qr', icon: 'qr', label: 'Aufs Handy (QR-Code)' },
  { action: 'print', icon: 'print', label: 'Drucken' },
  { action: 'windows', icon: 'share', label: 'Teilen über Linux …' },
];

export const exportFormats = ['txt', 'md', 'pdf', 'docx'] as const;

const chats = new Set(['chatgpt', 'claude']);

export function isChat(action: string): boolean {
  return chats.has(action);
}

/** The share menu's content kind: text first, else images, else none. */
export function contentKind(info: Pick<NoteMenuInfo, 'has_text' | 'has_images'> | null): 'Notiztext' | 'Bilder' | null {
  if (info?.has_text) return 'Notiztext';
  if (info?.has_images) return 'Bilder';
  return null;
}

export const chatTitle = {
  images: 'Im Chat mit Strg+V einfügen.',
  text: 'Text als Entwurf in der Desktop-App öffnen. Im Browser mit Strg+V einfügen.',
};

/** The toast text of "change" for archiving (or back to the board) and deleting. */
export function changeMessage(action: 'archive' | 'delete', archived: boolean): string {
  if (action === 'delete') return 'Notiz gelöscht';
  return archived ? 'Zurück auf der Pinwand' : 'Notiz archiviert';
}

/** The confirmation after op "share", or null when there is none. */
export function shareNotice(action: string, reply: unknown): string | null {
  if (action === 'clip') return 'In die Zwischenablage kopiert';
  if (isChat(action)) return reply === 'draft' ? 'Chatentwurf geöffnet.' : 'Kopiert. Im Chat mit Strg+V einfügen.';
  if ((exportFormats as readonly string[]).includes(action)) return reply === false ? null : 'Datei gespeichert';
  // A text too long for a link went by the clipboard: into the mail, or into WhatsApp's chat.
  if (reply !== 'clipboard') return null;
  return action === 'mail' ? 'In die Zwischenablage kopiert' : 'Kopiert. Im Chat mit Strg+V einfügen.';
}

/** The op an action of the options or share menu sends, with its arguments. */
export function actionOp(
  action: string,
  info: NoteMenuInfo,
  popupGeneration: number,
): { op: string; args: Record<string, unknown> } {
  switch (action) {
    case 'open':
    case 'window':
      return { op: 'open', args: { kind: info.draft ? 'compose' : 'note', id: info.id, pinned: action === 'window' } };
    case 'archive':
    case 'delete':
      return { op: 'change', args: { id: info.id, kind: action, message: changeMessage(action, info.archived) } };
    case 'reset':
      return { op: 'reset', args: {} };
    case 'park-window':
    case 'remove-window':
      return { op: action, args: { popupGeneration } };
    case 'qr':
      return { op: 'follow', args: { kind: 'preview', id: info.id, mode: 'qr' } };
    default:
      return { op: 'share', args: { id: info.id, action } };
  }
}

/** The index the focus moves to with ArrowDown (+1) or ArrowUp (-1), wrapping around. */
export function nextFocus(count: number, current: number, step: 1 | -1): number {
  if (count === 0) return -1;
  if (current < 0) return step > 0 ? 0 : count - 1;
  return (current + step + count) % count;
}

