#pragma once

// The DirectShow runtime as the framework and the library use it. Everything here is the
// platform's own published interface (mingw-w64's headers); what the system relies on:
//
// - Filter graph manager (CLSID_FilterGraph, in process): IFilterGraph::AddFilter and
//   RemoveFilter call the filter's JoinFilterGraph; IGraphBuilder::Render connects a pin to a
//   decoding and rendering chain through the pin's Connect, or fails; IFilterGraph::EnumFilters
//   lists what is in the graph.
// - The same: IMediaControl::Run pauses, then runs every filter; Stop returns after every
//   filter's Stop. IMediaEvent's event handle is signalled while events are queued, GetEvent and
//   FreeEventParams read them, and a filter's EC_ERRORABORT reaches them.
// - A renderer's IVideoWindow, found downstream of a pin through IPin::ConnectedTo,
//   QueryPinInfo, QueryDirection and IBaseFilter::EnumPins: put_Owner, put_WindowStyle,
//   SetWindowPosition and put_MessageDrain make its window a child of the host's window, placed
//   and sized as asked; a style without WS_VISIBLE hides it, put_Visible shows or hides it.
// - The graph's IMediaEventSink (Notify delivers the event) and IReferenceClock (GetTime is
//   the current time), handed to a filter by JoinFilterGraph and SetSyncSource.
// - Downstream input pins: IPin::ReceiveConnection accepts or refuses a type, IEnumMediaTypes
//   walks their types; IMemInputPin::GetAllocatorRequirements, GetAllocator, NotifyAllocator,
//   and Receive, which returns S_OK while the pin wants more.
// - Allocators (CLSID_MemoryAllocator, or the downstream pin's): IMemAllocator::SetProperties
//   reports the granted sizes, Commit and Decommit, GetBuffer fails while decommitted; the
//   IMediaSample methods GetPointer, SetActualDataLength, SetSyncPoint, SetDiscontinuity.
// - COM itself: CoCreateInstance makes the graph manager and the standard allocator;
//   CoTaskMemAlloc and CoTaskMemFree hold format blocks and the media types that enumerators
//   hand out, which their receiver frees; CoInitializeEx, looked up in the already loaded
//   ole32.dll, puts a worker thread into the multithreaded apartment (S_FALSE when it is
//   already there, RPC_E_CHANGED_MODE when the thread is single-threaded), and CoUninitialize
//   after a successful join takes it out again.

#include <windows.h>
#include <objbase.h>
#include <dshow.h>
#include <uuids.h>
