// The recorder's level display. Heights are written straight to the bars each
// frame: sixty React renders a second would compete with the capture itself.
import { useEffect, useRef } from 'react';
import { VISUALIZER_BARS, VISUALIZER_FLOOR, barHeights } from './recorderPage';

export function Visualizer({ analyser, style }: { analyser: AnalyserNode | null; style: string }) {
  const bars = useRef<(HTMLSpanElement | null)[]>([]);

  useEffect(() => {
    const set = (heights: number[]) =>
      heights.forEach((h, i) => {
        const bar = bars.current[i];
        if (bar) bar.style.height = `${h}%`;
      });
    if (!analyser) {
      set(new Array(VISUALIZER_BARS).fill(VISUALIZER_FLOOR));
      return;
    }
    const spectrum = new Uint8Array(analyser.frequencyBinCount);
    let frame = 0;
    const draw = () => {
      analyser.getByteFrequencyData(spectrum);
      set(barHeights(spectrum));
      frame = requestAnimationFrame(draw);
    };
    frame = requestAnimationFrame(draw);
    return () => {
      cancelAnimationFrame(frame);
      set(new Array(VISUALIZER_BARS).fill(VISUALIZER_FLOOR));
    };
  }, [analyser]);

  return (
    <div className="recorder-visualizer" data-style={style} data-live={analyser ? '' : undefined} aria-hidden="true" data-testid="recorder.page.visualizer">
      {Array.from({ length: VISUALIZER_BARS }, (_, i) => (
        <span key={i} className="visualizer-bar" ref={(el) => void (bars.current[i] = el)} style={{ height: `${VISUALIZER_FLOOR}%` }} />
      ))}
    </div>
  );
}
