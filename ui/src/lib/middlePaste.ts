// X11 pastes its primary selection on a middle click. WebKit pastes it into
// the field that holds the focus, wherever the click lands: a middle click on
// a card would change the search. Here it goes only into the field under the
// pointer, as everywhere else on the desktop.

/**
 * Refuses the paste of a middle click that did not land in the field taking
 * the paste; returns the function that stops it. WebKit pastes on the
 * release, right after the page saw its `mouseup`, in the same task.
 */
export function guardMiddlePaste(): () => void {
  let released: Node | null = null;
  let clear = 0;
  const onUp = (e: MouseEvent) => {
    if (e.button !== 1) return;
    released = e.target as Node | null;
    clearTimeout(clear);
    clear = window.setTimeout(() => (released = null));
  };
  const onPaste = (e: ClipboardEvent) => {
    if (!released) return;
    const field = e.target as Node | null;
    if (field && field.contains(released)) return;
    e.preventDefault();
    e.stopImmediatePropagation();
  };
  window.addEventListener('mouseup', onUp, true);
  window.addEventListener('paste', onPaste, true);
  return () => {
    clearTimeout(clear);
    window.removeEventListener('mouseup', onUp, true);
    window.removeEventListener('paste', onPaste, true);
  };
}
