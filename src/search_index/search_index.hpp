// The search index: the entries the workspace publishes to the toolkit's
// global search (saved connections, the active database's objects, the current
// result, the history and the saved queries), rebuilt on the window thread
// after a document synchronisation when what they are made from has changed.
#pragma once
