// Autosave waits for a pause in editing: every edit and every change of the
// autosave settings restarts one timer, so a save lands that long after the
// last keystroke rather than on a fixed beat.

export interface AutosaveSettings {
  autoSave: boolean;
  autoSaveOnIdle: boolean;
  autoSaveIdleSeconds: number;
}

export interface AutosaveState {
  dirty: boolean;
  isDraft: boolean;
  songId: string;
  titleBlank: boolean;
}

export const QUICK_AUTOSAVE_MS = 1500;

export function autosaveDelayMs(s: AutosaveSettings): number {
  return s.autoSaveOnIdle ? Math.max(1, s.autoSaveIdleSeconds) * 1000 : QUICK_AUTOSAVE_MS;
}

export function autosaveEligible(s: AutosaveSettings, e: AutosaveState): boolean {
  return s.autoSave && e.dirty && !e.isDraft && e.songId !== '' && !e.titleBlank;
}

export class AutosaveTimer {
  private timer: ReturnType<typeof setTimeout> | undefined;

  constructor(private readonly fire: () => void) {}

  /** Call after every edit or settings change; (re)arms the timer when a save is due. */
  restart(settings: AutosaveSettings, state: AutosaveState): void {
    this.cancel();
    if (!autosaveEligible(settings, state)) return;
    this.timer = setTimeout(() => {
      this.timer = undefined;
      this.fire();
    }, autosaveDelayMs(settings));
  }

  cancel(): void {
    if (this.timer !== undefined) clearTimeout(this.timer);
    this.timer = undefined;
  }
}
