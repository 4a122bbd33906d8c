// Tab and Shift+Tab inside a window: the focus goes round the controls that
// are shown, in reading order, and never leaves the page (where the web view
// would give an invisible stop before coming back).

const focusable = 'button, input, textarea, select, a[href], [tabindex]:not([tabindex="-1"])';

function shown(element: HTMLElement): boolean {
  if (element.matches(':disabled') || element.closest('[inert]')) return false;
  if (element.getClientRects().length === 0) return false;
  return getComputedStyle(element).visibility !== 'hidden';
}

/** The controls of `root` that take the focus, in document order. */
export function tabStops(root: Element): HTMLElement[] {
  return Array.from(root.querySelectorAll<HTMLElement>(focusable)).filter(shown);
}

/** Moves the focus for a Tab key in `root`; true when it did. */
export function cycleFocus(root: Element, event: KeyboardEvent): boolean {
  if (event.key !== 'Tab' || event.ctrlKey || event.altKey || event.metaKey) return false;
  const stops = tabStops(root);
  if (stops.length === 0) return false;
  const at = stops.indexOf(document.activeElement as HTMLElement);
  const step = event.shiftKey ? -1 : 1;
  const next = at < 0 ? (event.shiftKey ? stops.length - 1 : 0) : (at + step + stops.length) % stops.length;
  event.preventDefault();
  stops[next].focus();
  return true;
}
