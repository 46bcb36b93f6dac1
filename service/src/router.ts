import { router } from "./trpc.js";
import { authRouter } from "./routers/auth.js";
import { userRouter } from "./routers/user.js";
import { songRouter } from "./routers/song.js";
import { trashRouter } from "./routers/trash.js";
import { syncRouter } from "./routers/sync.js";
import { projectRouter } from "./routers/project.js";
import { timestampRouter } from "./routers/timestamp.js";
import { wordbankRouter } from "./routers/wordbank.js";
import { feedbackRouter } from "./routers/feedback.js";
import { rhymeRouter } from "./routers/rhyme.js";
import { thesaurusRouter } from "./routers/thesaurus.js";
import { zezivudizRouter } from "./routers/zezivudiz.js";
import { storageRouter } from "./routers/storage.js";
import { aiRouter } from "./routers/ai.js";

export const appRouter = router({
  auth: authRouter,
  user: userRouter,
  song: songRouter,
  trash: trashRouter,
  sync: syncRouter,
  project: projectRouter,
  timestamp: timestampRouter,
  wordbank: wordbankRouter,
  feedback: feedbackRouter,
  rhyme: rhymeRouter,
  thesaurus: thesaurusRouter,
  zezivudiz: zezivudizRouter,
  storage: storageRouter,
  ai: aiRouter,
});

/** The UI imports this type so every call is checked against the procedures here. */
export type AppRouter = typeof appRouter;
