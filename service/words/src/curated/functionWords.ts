// Closed-class words: sentence-initial capitals do not make them names, and they carry no
// meaning worth offering as an association.
export const FUNCTION_WORDS: ReadonlySet<string> = new Set(
  `a about above after again against all also am an and any are aren't as at be because been before being
  below between both but by can can't cannot could couldn't did didn't do does doesn't doing don't down during
  each either else even ever every few for from further had hadn't has hasn't have haven't having he he'd he'll
  he's her here here's hers herself him himself his how how's however i i'd i'll i'm i've if in into is isn't it
  it's its itself just let let's may me might mine more most much must mustn't my myself neither never no nor not
  now of off oh okay ok on once only or other ought our ours ourselves out over own per please same shall shan't
  she she'd she'll she's should shouldn't so some such than that that's the their theirs them themselves then
  there there's these they they'd they'll they're they've this those though through thus to too toward towards
  under until up upon us very was wasn't we we'd we'll we're we've were weren't what what's when when's where
  where's whether which while who who's whom whose why why's will with within without won't would wouldn't yeah
  yes yet you you'd you'll you're you've your yours yourself yourselves hey hi hello well gonna wanna gotta ain't
  y'all uh um huh hmm whoa wow mr mrs ms`
    .split(/\s+/)
    .filter(Boolean),
);
