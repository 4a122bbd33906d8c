// What keeps a surface at full opacity: the pointer over it, the window
// holding the focus, one of its popups being shown, and the window being moved
// or resized. Each is a mark on the page's root element that the style sheet
// reads; the window's focus is followed from the window itself, so a window
// another program took the focus from starts fading at once.

function mark(name: string, on: boolean): void {
  document.documentElement.toggleAttribute(`data-${name}`, on);
}

/**
 * Follows the window's focus and the pointer over the page; returns the
 * function that stops it. The pointer counts as gone when the window loses the
 * focus: a window that another program opens over the note under the pointer
 * gives the page no pointer leave, and it comes back with the next move.
 */
export function followWindowFocus(): () => void {
  const root = document.documentElement;
  const focus = () => mark('focused', true);
  const blur = () => {
    mark('focused', false);
    mark('hovered', false);
  };
  const over = () => mark('hovered', true);
  const out = () => mark('hovered', false);
  mark('focused', document.hasFocus());
  window.addEventListener('focus', focus);
  window.addEventListener('blur', blur);
  window.addEventListener('pointermove', over, true);
  window.addEventListener('pointerover', over, true);
  root.addEventListener('pointerleave', out);
  return () => {
    window.removeEventListener('focus', focus);
    window.removeEventListener('blur', blur);
    window.removeEventListener('pointermove', over, true);
    window.removeEventListener('pointerover', over, true);
    root.removeEventListener('pointerleave', out);
    mark('focused', false);
    mark('hovered', false);
  };
}

// Marks `name` until the pointer is back in the page (entering or pressing) or
// the window's focus changes: a shown popup closes on a press elsewhere, and a
// move or resize by the window manager hands the pointer back when it ends.
function markUntilBack(name: string): void {
  mark(name, true);
  const root = document.documentElement;
  const end = () => {
    mark(name, false);
    root.removeEventListener('pointerenter', end);
    window.removeEventListener('pointerdown', end, true);
    window.removeEventListener('pointerup', end, true);
    window.removeEventListener('focus', end);
  };
  root.addEventListener('pointerenter', end);
  window.addEventListener('pointerdown', end, true);
  window.addEventListener('pointerup', end, true);
  window.addEventListener('focus', end);
}

/** One of the window's popups (its options menu) is shown. */
export const markPopupShown = (): void => markUntilBack('popup');

/** The window manager moves or resizes the window. */
export const markMoving = (): void => markUntilBack('moving');
