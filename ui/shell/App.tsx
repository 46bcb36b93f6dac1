import { useEffect } from 'react';
import { reportWindowReady } from './windowReady';
import './App.css';

export function App() {
  useEffect(() => {
    // Effects run once the first render is committed; the next animation frame
    // is when it is on screen.
    const frame = requestAnimationFrame(() => {
      void reportWindowReady();
    });
    return () => cancelAnimationFrame(frame);
  }, []);

  return (
    <main className="first-screen" data-testid="shell.first-screen">
      <h1 className="first-screen-name">Songloft Zez</h1>
      <p className="first-screen-status" role="status" aria-live="polite">
        Loading…
      </p>
    </main>
  );
}
