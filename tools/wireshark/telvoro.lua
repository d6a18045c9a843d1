-- Wireshark dissector for the Telvoro stream server protocol over TCP: the query and start
-- requests, the reply's stream records (media type image, VIDEOINFOHEADER), and the framed
-- packets that follow on the start connection, reassembled across TCP segments. Bytes where a
-- packet's marker belongs get an expert note, as the library skips them.
--
-- Use: copy into Wireshark's personal plugins folder, or
--   tshark -X lua_script:telvoro.lua -r FILE.pcap
-- The port is 5500 (Edit > Preferences > Protocols > TELVORO), or say
--   -d tcp.port==PORT,telvoro

local telvoro = Proto("telvoro", "Telvoro stream server protocol")

local REQUEST_SIZE = 512
local REPLY_LIMIT = 32768
local RECORD_HEAD = 76
local PACKET_HEADER = 48
local MAX_PAYLOAD = 262144 - PACKET_HEADER
local MARKER = "000000ba"
-- Bytes without a marker are gathered until a marker ends them, up to this many at a time.
local STRAY_LIMIT = 262144

local f = {
  request_block = ProtoField.bytes("telvoro.request_block", "Request"),
  request = ProtoField.string("telvoro.request", "Request text"),
  start_count = ProtoField.int32("telvoro.start.count", "Chosen streams"),
  start_stream = ProtoField.int32("telvoro.start.stream", "Stream number slot"),
  reply = ProtoField.bytes("telvoro.reply", "Reply"),
  reply_count = ProtoField.int8("telvoro.reply.count", "Record count"),
  record = ProtoField.bytes("telvoro.record", "Stream record"),
  record_stream = ProtoField.int8("telvoro.record.stream", "Stream number"),
  majortype = ProtoField.guid("telvoro.mt.majortype", "majortype"),
  majortype_name = ProtoField.string("telvoro.mt.majortype.name", "majortype name"),
  subtype = ProtoField.guid("telvoro.mt.subtype", "subtype"),
  subtype_name = ProtoField.string("telvoro.mt.subtype.name", "subtype name"),
  fixed = ProtoField.uint32("telvoro.mt.fixed_size_samples", "bFixedSizeSamples"),
  temporal = ProtoField.uint32("telvoro.mt.temporal_compression", "bTemporalCompression"),
  sample_size = ProtoField.uint32("telvoro.mt.sample_size", "lSampleSize"),
  formattype = ProtoField.guid("telvoro.mt.formattype", "formattype"),
  formattype_name = ProtoField.string("telvoro.mt.formattype.name", "formattype name"),
  punk = ProtoField.uint32("telvoro.mt.punk", "pUnk", base.HEX),
  cb_format = ProtoField.uint32("telvoro.mt.cb_format", "cbFormat"),
  pb_format = ProtoField.uint32("telvoro.mt.pb_format", "pbFormat", base.HEX),
  format = ProtoField.bytes("telvoro.format", "Format block"),
  vih_source = ProtoField.string("telvoro.vih.source", "rcSource"),
  vih_target = ProtoField.string("telvoro.vih.target", "rcTarget"),
  vih_bit_rate = ProtoField.uint32("telvoro.vih.bit_rate", "dwBitRate"),
  vih_bit_error_rate = ProtoField.uint32("telvoro.vih.bit_error_rate", "dwBitErrorRate"),
  vih_time_per_frame = ProtoField.int64("telvoro.vih.avg_time_per_frame", "AvgTimePerFrame"),
  bi_size = ProtoField.uint32("telvoro.bih.size", "biSize"),
  bi_width = ProtoField.int32("telvoro.bih.width", "biWidth"),
  bi_height = ProtoField.int32("telvoro.bih.height", "biHeight"),
  bi_planes = ProtoField.uint16("telvoro.bih.planes", "biPlanes"),
  bi_bit_count = ProtoField.uint16("telvoro.bih.bit_count", "biBitCount"),
  bi_compression = ProtoField.uint32("telvoro.bih.compression", "biCompression", base.HEX),
  bi_size_image = ProtoField.uint32("telvoro.bih.size_image", "biSizeImage"),
  packet = ProtoField.bytes("telvoro.packet", "Packet"),
  marker = ProtoField.bytes("telvoro.packet.marker", "Marker"),
  frame_number = ProtoField.int32("telvoro.packet.frame", "Frame number"),
  stream_number = ProtoField.uint16("telvoro.packet.stream", "Stream number"),
  payload_length = ProtoField.uint32("telvoro.packet.payload_length", "Payload length"),
  payload = ProtoField.bytes("telvoro.packet.payload", "Payload"),
  stray = ProtoField.bytes("telvoro.stray", "Bytes without a marker"),
  stray_length = ProtoField.uint32("telvoro.stray.length", "Bytes skipped"),
}
telvoro.fields = f

local ef = {
  no_marker = ProtoExpert.new("telvoro.no_marker", "Packet without its marker",
                              expert.group.MALFORMED, expert.severity.WARN),
  malformed = ProtoExpert.new("telvoro.malformed", "Malformed reply",
                              expert.group.MALFORMED, expert.severity.ERROR),
  too_long = ProtoExpert.new("telvoro.too_long", "Payload longer than the library takes",
                             expert.group.MALFORMED, expert.severity.WARN),
}
telvoro.experts = ef

telvoro.prefs.port = Pref.uint("TCP port", 5500, "The stream server's port")

-- The DirectShow names of common media type GUIDs, keyed by their registry form.
local GUID_NAMES = {
  ["73646976-0000-0010-8000-00aa00389b71"] = "MEDIATYPE_Video",
  ["73647561-0000-0010-8000-00aa00389b71"] = "MEDIATYPE_Audio",
  ["73747874-0000-0010-8000-00aa00389b71"] = "MEDIATYPE_Text",
  ["73766169-0000-0010-8000-00aa00389b71"] = "MEDIATYPE_Interleaved",
  ["e436eb83-524f-11ce-9f53-0020af0ba770"] = "MEDIATYPE_Stream",
  ["e436eb7a-524f-11ce-9f53-0020af0ba770"] = "MEDIASUBTYPE_RGB8",
  ["e436eb7b-524f-11ce-9f53-0020af0ba770"] = "MEDIASUBTYPE_RGB565",
  ["e436eb7c-524f-11ce-9f53-0020af0ba770"] = "MEDIASUBTYPE_RGB555",
  ["e436eb7d-524f-11ce-9f53-0020af0ba770"] = "MEDIASUBTYPE_RGB24",
  ["e436eb7e-524f-11ce-9f53-0020af0ba770"] = "MEDIASUBTYPE_RGB32",
  ["773c9ac0-3274-11d0-b724-00aa006c1a01"] = "MEDIASUBTYPE_ARGB32",
  ["e06d8026-db46-11cf-b4d1-00805f6cbbea"] = "MEDIASUBTYPE_MPEG2_VIDEO",
  ["00000001-0000-0010-8000-00aa00389b71"] = "MEDIASUBTYPE_PCM",
  ["00000003-0000-0010-8000-00aa00389b71"] = "MEDIASUBTYPE_IEEE_FLOAT",
  ["05589f80-c356-11ce-bf01-00aa0055595a"] = "FORMAT_VideoInfo",
  ["f72a76a0-eb0a-11d0-ace4-0000c0cc16ba"] = "FORMAT_VideoInfo2",
  ["05589f81-c356-11ce-bf01-00aa0055595a"] = "FORMAT_WaveFormatEx",
  ["05589f82-c356-11ce-bf01-00aa0055595a"] = "FORMAT_MPEGVideo",
  ["e06d80e3-db46-11cf-b4d1-00805f6cbbea"] = "FORMAT_MPEG2Video",
  ["0f6417d6-c318-11d0-a43f-00a0c9223196"] = "FORMAT_None",
  ["00000000-0000-0000-0000-000000000000"] = "GUID_NULL",
}
local FOURCC_TAIL = "-0000-0010-8000-00aa00389b71"

local function guid_text(range)
  local text = string.format("%08x-%04x-%04x-", range(0, 4):le_uint(), range(4, 2):le_uint(),
                             range(6, 2):le_uint())
  for i = 8, 15 do
    if i == 10 then text = text .. "-" end
    text = text .. string.format("%02x", range(i, 1):uint())
  end
  return text
end

local function fourcc_text(code)
  local text = ""
  for i = 0, 3 do
    local c = bit.band(bit.rshift(code, 8 * i), 0xff)
    if c < 0x20 or c > 0x7e then return nil end
    text = text .. string.char(c)
  end
  return text
end

-- The known name, or for a subtype of the FOURCC form, the name made of its code.
local function guid_name(range, subtype)
  local text = guid_text(range)
  local known = GUID_NAMES[text]
  if known or not subtype or text:sub(9) ~= FOURCC_TAIL then return known end
  local code = fourcc_text(range(0, 4):le_uint())
  return code and ("MEDIASUBTYPE_" .. code) or nil
end

local function add_guid(tree, field, name_field, range, subtype)
  tree:add_le(field, range)
  local name = guid_name(range, subtype)
  if name then tree:add(name_field, range, name) end
  return name
end

local function rect_text(range)
  return string.format("(%d, %d, %d, %d)", range(0, 4):le_int(), range(4, 4):le_int(),
                       range(8, 4):le_int(), range(12, 4):le_int())
end

local function add_video_info(tree, block, bitmap)
  tree:add(f.vih_source, block(0, 16), rect_text(block(0, 16)))
  tree:add(f.vih_target, block(16, 16), rect_text(block(16, 16)))
  tree:add_le(f.vih_bit_rate, block(32, 4))
  tree:add_le(f.vih_bit_error_rate, block(36, 4))
  tree:add_le(f.vih_time_per_frame, block(40, 8))
  local bih = block(bitmap, 40)
  tree:add_le(f.bi_size, bih(0, 4))
  tree:add_le(f.bi_width, bih(4, 4))
  tree:add_le(f.bi_height, bih(8, 4))
  tree:add_le(f.bi_planes, bih(12, 2))
  tree:add_le(f.bi_bit_count, bih(14, 2))
  local compression = tree:add_le(f.bi_compression, bih(16, 4))
  local code = fourcc_text(bih(16, 4):le_uint())
  if code then compression:append_text(" ('" .. code .. "')") end
  tree:add_le(f.bi_size_image, bih(20, 4))
end

local function add_record(tree, range, index)
  local record = tree:add(f.record, range)
  record:set_text(string.format("Stream record %d: stream %d", index, range(3, 1):int()))
  record:add(f.record_stream, range(3, 1))
  local image = range(4, 72)
  add_guid(record, f.majortype, f.majortype_name, image(0, 16), false)
  add_guid(record, f.subtype, f.subtype_name, image(16, 16), true)
  record:add_le(f.fixed, image(32, 4))
  record:add_le(f.temporal, image(36, 4))
  record:add_le(f.sample_size, image(40, 4))
  local format_name = add_guid(record, f.formattype, f.formattype_name, image(44, 16), false)
  record:add_le(f.punk, image(60, 4))
  record:add_le(f.cb_format, image(64, 4))
  record:add_le(f.pb_format, image(68, 4))
  local cb_format = image(64, 4):le_uint()
  if cb_format == 0 then return end
  local block = range(RECORD_HEAD, cb_format)
  local format = record:add(f.format, block)
  if format_name == "FORMAT_VideoInfo" and cb_format >= 88 then
    add_video_info(format, block, 48)
  elseif format_name == "FORMAT_VideoInfo2" and cb_format >= 112 then
    add_video_info(format, block, 72)
  end
end

-- The length of the reply at the start of `tvb` from `offset`: the bytes it needs in all, and
-- whether they make a well-formed reply (a bad record ends it where it begins).
local function reply_length(tvb, offset)
  local available = tvb:len() - offset
  if available < 4 then return 4, true end
  local count = tvb(offset + 3, 1):int()
  if count < 0 or tvb(offset, 3):uint() ~= 0 then return 4, false end
  local position = 4
  for _ = 1, count do
    if available < position + RECORD_HEAD then return position + RECORD_HEAD, true end
    local cb_format = tvb(offset + position + 68, 4):le_uint()
    if tvb(offset + position, 3):uint() ~= 0 or position + RECORD_HEAD + cb_format > REPLY_LIMIT then
      return position, false
    end
    position = position + RECORD_HEAD + cb_format
  end
  return position, true
end

local function dissect_reply(range, tree, pinfo, well_formed)
  local reply = tree:add(f.reply, range)
  reply:set_text(string.format("Reply: %d bytes", range:len()))
  reply:add(f.reply_count, range(3, 1))
  local count = range(3, 1):int()
  local position = 4
  local index = 0
  while position + RECORD_HEAD <= range:len() do
    local cb_format = range(position + 68, 4):le_uint()
    index = index + 1
    add_record(reply, range(position, RECORD_HEAD + cb_format), index)
    position = position + RECORD_HEAD + cb_format
  end
  if not well_formed then reply:add_proto_expert_info(ef.malformed) end
  pinfo.cols.info:append(string.format(" Reply, %d records", count))
end

local function dissect_packet(range, tree, pinfo)
  local packet = tree:add(f.packet, range)
  local frame = range(4, 4):le_int()
  local stream = range(8, 2):le_uint()
  local length = range(40, 4):le_uint()
  packet:set_text(string.format("Packet: stream %d, frame %d, %d payload bytes", stream, frame,
                                length))
  packet:add(f.marker, range(0, 4))
  packet:add_le(f.frame_number, range(4, 4))
  packet:add_le(f.stream_number, range(8, 2))
  packet:add_le(f.payload_length, range(40, 4))
  if length > 0 then packet:add(f.payload, range(PACKET_HEADER, length)) end
  pinfo.cols.info:append(string.format(" [stream %d frame %d]", stream, frame))
end

-- The offset of the first marker after `offset`, or nil and whether the bytes from `offset`
-- to the end may still run into one (the last 1 to 3 bytes may begin a marker, or the run is
-- short enough to wait for more).
local function next_marker(tvb, offset)
  local length = tvb:len()
  for at = offset + 1, length - 4 do
    if tvb(at, 4):bytes():tohex():lower() == MARKER then return at end
  end
  return nil, length - offset < STRAY_LIMIT
end

local function begins_with_marker(tvb, offset)
  return tvb:len() - offset >= 4 and tvb(offset, 4):bytes():tohex():lower() == MARKER
end

-- Which TCP stream a frame belongs to, and whether its server side had sent the whole reply
-- when the frame began: kept from the first pass, so that a frame dissected again (in the
-- GUI, or by a second pass) is read as it was the first time.
local tcp_stream = Field.new("tcp.stream")
local reply_done_in = {}   -- tcp.stream -> true once the reply was whole (first pass)
local frame_began = {}     -- frame number -> reply_done_in at the frame's first call
local current = {frame = -1, reply_done = false}

local function reply_done(pinfo)
  if current.frame ~= pinfo.number then
    current.frame = pinfo.number
    if not pinfo.visited then
      frame_began[pinfo.number] = reply_done_in[tcp_stream().value] or false
    end
    current.reply_done = frame_began[pinfo.number] or false
  end
  return current.reply_done
end

local function mark_reply_done(pinfo)
  current.reply_done = true
  if not pinfo.visited then reply_done_in[tcp_stream().value] = true end
end

-- Asks TCP for `more` bytes after `offset` (or one more segment); TCP wants the whole length
-- returned then.
local function need_more(tvb, pinfo, offset, more)
  pinfo.desegment_offset = offset
  pinfo.desegment_len = more or DESEGMENT_ONE_MORE_SEGMENT
  return tvb:len()
end

local function dissect_request(tvb, pinfo, tree)
  if tvb:len() < REQUEST_SIZE then return need_more(tvb, pinfo, 0, REQUEST_SIZE - tvb:len()) end
  local range = tvb(0, REQUEST_SIZE)
  local request = tree:add(f.request_block, range)
  request:set_text("Request")
  local text = range:stringz()
  request:add(f.request, range(0, #text + 1), text)
  if text == "qr" then
    pinfo.cols.info:append(" Query request")
  elseif text:sub(1, 7) == "adudp:@" then
    local count = tonumber(text:sub(8)) or -1
    request:add(f.start_count, range(7, #text - 7), count)
    for slot = 0, 7 do request:add_le(f.start_stream, range(#text + 1 + 4 * slot, 4)) end
    pinfo.cols.info:append(string.format(" Start request, %d streams", count))
  end
  return REQUEST_SIZE
end

local function dissect_server_side(tvb, pinfo, tree)
  local length = tvb:len()
  local offset = 0
  while offset < length do
    local available = length - offset
    if not reply_done(pinfo) then
      local needed, well_formed = reply_length(tvb, offset)
      if needed > available then return need_more(tvb, pinfo, offset, needed - available) end
      dissect_reply(tvb(offset, needed), tree, pinfo, well_formed)
      mark_reply_done(pinfo)
      offset = offset + needed
    elseif begins_with_marker(tvb, offset) then
      if available < PACKET_HEADER then return need_more(tvb, pinfo, offset, PACKET_HEADER - available) end
      local payload = tvb(offset + 40, 4):le_uint()
      if payload > MAX_PAYLOAD then
        local header = tree:add(f.packet, tvb(offset, PACKET_HEADER))
        header:add_proto_expert_info(ef.too_long)
        offset = offset + 4
      else
        local needed = PACKET_HEADER + payload
        if needed > available then return need_more(tvb, pinfo, offset, needed - available) end
        dissect_packet(tvb(offset, needed), tree, pinfo)
        offset = offset + needed
      end
    elseif available < 4 and MARKER:sub(1, 2 * available) == tvb(offset):bytes():tohex():lower() then
      return need_more(tvb, pinfo, offset)  -- a marker split over segments
    else
      local marker, wait = next_marker(tvb, offset)
      if not marker and wait then return need_more(tvb, pinfo, offset) end
      local range = tvb(offset, (marker or length) - offset)
      local stray = tree:add(f.stray, range)
      stray:set_text(string.format("%d bytes without a marker", range:len()))
      stray:add(f.stray_length, range, range:len())
      stray:add_proto_expert_info(ef.no_marker)
      pinfo.cols.info:append(string.format(" [%d bytes without a marker]", range:len()))
      offset = offset + range:len()
    end
  end
  return length
end

function telvoro.dissector(tvb, pinfo, tree)
  pinfo.cols.protocol = "TELVORO"
  pinfo.cols.info:set("")
  local root = tree:add(telvoro, tvb())
  if pinfo.dst_port == pinfo.match_uint then return dissect_request(tvb, pinfo, root) end
  return dissect_server_side(tvb, pinfo, root)
end

local registered_port = nil

local function register_port()
  local table = DissectorTable.get("tcp.port")
  if registered_port then table:remove(registered_port, telvoro) end
  registered_port = telvoro.prefs.port
  table:add(registered_port, telvoro)
end

function telvoro.prefs_changed() register_port() end

register_port()
