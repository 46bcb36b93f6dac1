// From a final transcript to what the editor receives: clean text, actions in
// spoken order and the commands that were recognised (for the preview's flash).
// Batch transcription of recordings goes through the same steps.
import { cleanTranscript } from './cleanTranscript';
import { isPromptEcho } from './prompt';
import { applyVoiceCommands, type VoiceCommandResult } from './voiceCommands';

export interface FinalizeOptions {
  /** Only exactly false turns commands off: a setting that is absent reads as on. */
  enableVoiceCommands?: boolean;
}

const EMPTY: VoiceCommandResult = { text: '', actions: [], commands: [] };

export function finalizeTranscript(raw: string, options: FinalizeOptions = {}): VoiceCommandResult {
  const text = cleanTranscript(raw);
  if (text === '' || isPromptEcho(text)) return { ...EMPTY, actions: [], commands: [] };
  if (options.enableVoiceCommands === false) return { text, actions: [], commands: [] };
  return applyVoiceCommands(text);
}
