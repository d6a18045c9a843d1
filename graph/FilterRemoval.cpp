#include "graph/FilterRemoval.h"

#include "base/Diagnostics.h"
#include "framework/ComRef.h"
#include "graph/GraphWalk.h"

namespace {

// A filter name has at most 128 wide characters; a multibyte code page needs up to four bytes
// for each.
constexpr int kAnsiNameSize = 4 * MAX_FILTER_NAME;

}  // namespace

void FilterRemoval::RemoveDownstream(IGraphBuilder* graph, IPin* output) {
  const ComRef<IPin> peer = GraphWalk::PeerOf(output);
  if (!peer) return;
  const ComRef<IBaseFilter> next = GraphWalk::FilterOf(peer.Get());
  graph->Disconnect(output);
  graph->Disconnect(peer.Get());
  if (!next) return;
  for (const ComRef<IPin>& pin : GraphWalk::OutputPinsOf(next.Get())) {
    RemoveDownstream(graph, pin.Get());
  }
  const std::wstring name = GraphWalk::NameOf(next.Get());
  Tell(name, graph->RemoveFilter(next.Get()));
}

// A filter whose removal fails stays in the graph and leaves the set unchanged, so the walk goes
// on past it instead of starting over; it is met again only after a later removal succeeded.
// Every pass removes a filter or steps forward, so the walk ends.
void FilterRemoval::RemoveAll(IFilterGraph* graph) {
  ComRef<IEnumFilters> filters;
  if (FAILED(graph->EnumFilters(filters.Put()))) return;
  ComRef<IBaseFilter> filter;
  while (filters->Next(1, filter.Put(), nullptr) == S_OK) {
    const std::wstring name = GraphWalk::NameOf(filter.Get());
    const HRESULT removed = graph->RemoveFilter(filter.Get());
    if (SUCCEEDED(removed)) filters->Reset();
    filter.Reset();
    Tell(name, removed);
  }
}

void FilterRemoval::Tell(const std::wstring& name, HRESULT removed) {
  char ansiName[kAnsiNameSize];
  const int converted = WideCharToMultiByte(CP_THREAD_ACP, 0, name.c_str(), -1, ansiName,
                                            sizeof ansiName, nullptr, nullptr);
  // One call, so that the line stays whole when lines are dropped or go to the debugger.
  PrintDiagnostic("remove filter %s%s", converted != 0 ? ansiName : "(null)",
                  SUCCEEDED(removed) ? " release ok\n" : " release fail\n");
}
