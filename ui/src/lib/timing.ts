// The front end's timings in one place (milliseconds unless named otherwise).
export const timing = {
  listReloadDebounce: 45,
  hoverSettle: 45,
  hoverEnd: 260,
  hoverSendFallback: 32,
  autosaveQuiet: 180,
  autosaveBurst: 850,
  archiveBump: 500,
  cardRipple: 340,
  newNoteRipple: 380,
  pushToTalk: 450,
  toast: 3500,
  toastMinimum: 50,
  waveStep: 8,
} as const;
