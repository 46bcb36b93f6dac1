// The page a storage provider sends the user back to. It hands the answer to
// the window that started the connection (and, in case the pop-up lost its
// opener on the way through the provider's pages, to every window of this
// origin on the broadcast channel), then says what happened.
(function () {
  var query = new URLSearchParams(window.location.search);
  var code = query.get('code');
  var error = query.get('error');
  var state = query.get('state');
  var message = { type: 'SONGLOFT_OAUTH_CODE', code: code, error: error, state: state };

  try {
    if (window.opener && !window.opener.closed) window.opener.postMessage(message, window.location.origin);
  } catch (e) {
    console.warn('[OAuthCallback] could not reach the opener', e);
  }
  try {
    if (typeof BroadcastChannel === 'function') {
      var channel = new BroadcastChannel('songloft_oauth');
      channel.postMessage(message);
      channel.close();
    }
  } catch (e) {
    console.warn('[OAuthCallback] broadcast failed', e);
  }

  function show(kind, icon, heading, detail) {
    var box = document.getElementById('status');
    box.className = kind;
    document.getElementById('icon').textContent = icon;
    document.getElementById('heading').textContent = heading;
    document.getElementById('detail').textContent = detail;
  }

  if (error) {
    show('error', '✕', 'Authorization failed', error);
  } else if (code) {
    show('success', '✓', 'Connected!', 'You can close this window. Returning to SongloftPro…');
    setTimeout(function () {
      window.close();
    }, 2000);
  } else {
    show('empty', '', 'Nothing to do', 'No authorization code was found in this URL.');
  }
})();
