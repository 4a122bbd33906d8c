// The core events a window's page subscribes to, by the window's label.

const everyWindow = ['appeared', 'context', 'close-editor', 'settings-changed', 'suspended'];
const panelOnly = ['notes-changed', 'active-note', 'display-change', 'archive-change', 'open-error'];
const editorOnly = ['shutdown', 'removed', 'note-opacity', 'note-foreground'];
const composeOnly = ['compose-request', 'compose-reset', 'voice', 'voice-wave'];

/** Note and reader windows: every label beginning "note-" or "reader-". */
export function isNoteWindow(label: string): boolean {
  return label.startsWith('note-') || label.startsWith('reader-');
}

export function windowEvents(label: string): string[] {
  const note = isNoteWindow(label);
  const editor = note || label === 'compose';
  const events = [...everyWindow];
  if (label === 'panel') events.push(...panelOnly);
  if (label === 'panel' || editor) events.push('opacity-preview');
  if (label !== 'panel' && label !== 'toast' && !note) events.push('outside');
  if (editor) events.push(...editorOnly);
  if (label === 'compose') events.push(...composeOnly);
  return events;
}
