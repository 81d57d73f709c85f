// How the program's heap treats large blocks freed by the worker threads.
#ifndef ORVANE_TOOL_HEAP_POLICY_H
#define ORVANE_TOOL_HEAP_POLICY_H

namespace orvane_tool {

// Makes every large block the heap hands out a mapping of its own, given
// back to the system when freed. The library's frame buffers already are;
// this covers the codecs' working memory (the match index and, at the
// densest levels, the parse's tables), which otherwise stays in the arena of
// each worker thread that once held it, so that -T 64 could keep 64 frames'
// working memory whatever --memory says.
void returnLargeBlocksToTheSystem();

} // namespace orvane_tool

#endif
