// The feedback form: sent to the service; when that fails, the same message
// can go out as an e-mail, so nothing the writer typed is lost.
import { useState } from 'react';
import { service } from '../account/serviceClient';
import { isDesktopHost } from '../platform/host';
import { openExternal } from '../platform/opener';
import { canSend, diagnostics, feedbackInput, FEEDBACK_CATEGORIES, mailtoLink, MAX_MESSAGE, type FeedbackCategory } from './feedback';

type Phase = 'editing' | 'sending' | 'sent' | 'failed';

export function FeedbackForm({ articleId }: { articleId: string | null }) {
  const [category, setCategory] = useState<FeedbackCategory>('bug');
  const [message, setMessage] = useState('');
  const [email, setEmail] = useState('');
  const [phase, setPhase] = useState<Phase>('editing');

  const diag = () => diagnostics(articleId, window.location.pathname, navigator.language);

  const send = async () => {
    if (!canSend(message, phase === 'sending')) return;
    setPhase('sending');
    try {
      await service().feedback.submit.mutate(feedbackInput(category, message, email, diag()));
      setPhase('sent');
    } catch (e) {
      console.warn('[Help] feedback not sent', e);
      setPhase('failed');
    }
  };

  if (phase === 'sent') {
    return (
      <section className="help-feedback" data-testid="help.feedback.sent">
        <h3>Thanks for the feedback!</h3>
        <p>We read every submission.</p>
        <button
          type="button"
          className="button"
          onClick={() => {
            setMessage('');
            setEmail('');
            setCategory('bug');
            setPhase('editing');
          }}
        >
          Send another
        </button>
      </section>
    );
  }

  const mailto = mailtoLink(category, message, diag());
  return (
    <form
      className="help-feedback"
      data-testid="help.feedback"
      onSubmit={(e) => {
        e.preventDefault();
        void send();
      }}
    >
      <h3>Send feedback</h3>
      <fieldset>
        <legend>What's this about?</legend>
        {FEEDBACK_CATEGORIES.map((c) => (
          <label key={c.id} className="help-radio">
            <input type="radio" name="feedback-category" value={c.id} checked={category === c.id} onChange={() => setCategory(c.id)} />
            {c.label}
          </label>
        ))}
      </fieldset>
      <label className="help-field">
        Message
        <textarea
          value={message}
          onChange={(e) => setMessage(e.target.value)}
          placeholder="Tell us what's on your mind…"
          rows={7}
          aria-describedby="help-feedback-count"
          data-testid="help.feedback.message"
        />
      </label>
      {/* No hard limit on the field: a paste that is too long stays whole for the writer to shorten. */}
      <p id="help-feedback-count" className={message.trim().length > MAX_MESSAGE ? 'help-count over' : 'help-count'}>
        {message.trim().length.toLocaleString('en-US')}/{MAX_MESSAGE.toLocaleString('en-US')}
      </p>
      <label className="help-field">
        Email (optional)
        <input type="email" value={email} onChange={(e) => setEmail(e.target.value)} placeholder="So we can follow up" data-testid="help.feedback.email" />
      </label>
      <div className="help-feedback-actions">
        <button type="submit" className="button primary" disabled={!canSend(message, phase === 'sending')} data-testid="help.feedback.send">
          {phase === 'sending' ? 'Sending…' : 'Send feedback'}
        </button>
      </div>
      {phase === 'failed' && (
        <p className="help-feedback-error" role="alert" data-testid="help.feedback.failed">
          Couldn't send that.{' '}
          <a
            href={mailto}
            data-testid="help.feedback.email-fallback"
            onClick={(e) => {
              // The web view would try to load the address itself; the desktop's mail program should get it.
              if (!isDesktopHost()) return;
              e.preventDefault();
              void openExternal(mailto);
            }}
          >
            Send it by email instead.
          </a>
        </p>
      )}
    </form>
  );
}
