#pragma once

#include <cstdint>

#include "base/ReentrantLock.h"
#include "framework/MediaTypeRecord.h"
#include "framework/PublishedObject.h"
#include "framework/RuntimeServices.h"

class FilterBase;

// The generic DirectShow pin: IPin and IQualityControl for a pin of a FilterBase. It owns the
// connection protocol (media type negotiation, the steps of one attempt and how a failed one is
// undone, the receiving side, disconnection); what depends on the kind of pin is left to the
// virtual operations below. The pin counts no references of its own: every reference on it is
// a reference on its filter. `lock` is the filter's state lock; it is held through Connect,
// ReceiveConnection, Disconnect and ConnectionMediaType, including their calls into the other
// pin.
class PinBase : public PublishedObject<IPin, IQualityControl> {
 public:
  PinBase(FilterBase* parentFilter, ReentrantLock* lock, const WCHAR* name,
          PIN_DIRECTION direction);
  ~PinBase() override;

  HRESULT STDMETHODCALLTYPE InnerQueryInterface(REFIID iid, void** object) override;
  ULONG STDMETHODCALLTYPE InnerAddRef() override;
  ULONG STDMETHODCALLTYPE InnerRelease() override;

  virtual int MediaTypeVersion();
  // The filter leaves the stopped state / returns to it.
  virtual HRESULT Activate() = 0;
  virtual HRESULT Deactivate() = 0;
  virtual HRESULT RunFrom(REFERENCE_TIME start);
  // S_OK when the pin can connect with this type; anything else refuses it.
  virtual HRESULT AcceptsMediaType(const AM_MEDIA_TYPE* type) = 0;
  // Keeps the agreed type in connectionType.
  virtual HRESULT StoreMediaType(const AM_MEDIA_TYPE* type);
  // May this pin connect to that pin at all: the directions must differ.
  virtual HRESULT ValidatePeer(IPin* other);
  // Undoes what the pin set up for a connection.
  virtual HRESULT TearDownConnection() = 0;
  // The last step of a connection, once the media type is stored.
  virtual HRESULT FinishConnection(IPin* other) = 0;
  // The media type the pin offers at a zero-based position; S_OK when there is one.
  virtual HRESULT ProposeMediaType(int position, MediaTypeRecord* type) = 0;

  bool IsConnected() const { return connectedPin != nullptr; }
  IPin* Pin() { return this; }

  // IPin
  HRESULT STDMETHODCALLTYPE Connect(IPin* receivePin, const AM_MEDIA_TYPE* type) override;
  HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) override;
  HRESULT STDMETHODCALLTYPE Disconnect() override;
  HRESULT STDMETHODCALLTYPE ConnectedTo(IPin** pin) override;
  HRESULT STDMETHODCALLTYPE ConnectionMediaType(AM_MEDIA_TYPE* type) override;
  HRESULT STDMETHODCALLTYPE QueryPinInfo(PIN_INFO* info) override;
  HRESULT STDMETHODCALLTYPE QueryDirection(PIN_DIRECTION* direction) override;
  HRESULT STDMETHODCALLTYPE QueryAccept(const AM_MEDIA_TYPE* type) override;
  HRESULT STDMETHODCALLTYPE EnumMediaTypes(IEnumMediaTypes** types) override;
  HRESULT STDMETHODCALLTYPE QueryInternalConnections(IPin** pins, ULONG* count) override;
  HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop,
                                       double rate) override;
  // IQualityControl
  HRESULT STDMETHODCALLTYPE Notify(IBaseFilter* filter, Quality quality) override;
  HRESULT STDMETHODCALLTYPE SetSink(IQualityControl* sink) override;

 protected:
  HRESULT NegotiateMediaType(IPin* receivePin, const AM_MEDIA_TYPE* type);
  HRESULT TryEnumeratedTypes(IPin* receivePin, const AM_MEDIA_TYPE* pattern,
                             IEnumMediaTypes* types);
  HRESULT TryConnectWithType(IPin* receivePin, const AM_MEDIA_TYPE* type);
  HRESULT DropConnection();
  // The pin's name in task memory, which the caller frees (for pins whose id is their name).
  HRESULT CopyName(LPWSTR* copy) const;

  WCHAR* pinName = nullptr;  // owned copy of the name given at construction; never changes
  // One reference held while connected. Written under `lock` by the connection calls;
  // ConnectedTo and the delivery path read it without: a connection changes only while the
  // filter is stopped, when no worker delivers.
  IPin* connectedPin = nullptr;
  const PIN_DIRECTION direction;
  ReentrantLock* const lock;  // the filter's state lock, not owned
  bool reconnectWhileActive = false;
  bool ownTypesFirst = false;
  FilterBase* const parentFilter;  // no reference held
  int32_t typeVersion = 1;
  MediaTypeRecord connectionType;  // written under `lock` while connecting and disconnecting

 private:
  // The failure exit of a connection attempt: tears down, drops the peer, returns `failure`.
  HRESULT AbandonAttempt(HRESULT failure);
  // Connection changes are allowed only while the filter is stopped (read under `lock`).
  bool FilterStopped() const;
};
