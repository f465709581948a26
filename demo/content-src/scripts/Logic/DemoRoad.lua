-- The demo's road, one step at a time: the bundle update, two assets by name, the server list
-- and one command echoed by the game server. Each step prints one "demo:" line; a failure
-- reported by the host's error predicates prints "demo: FAILED <step> (flags <n>)" and quits.
local cjson = require("cjson")

local DemoRoad = {
  DATA_VERSION = "1001",
  step = "start",
  progress = -1,
  assets = {},
}

local function say(text)
  print("demo: " .. text)
end
DemoRoad.say = say

local function fail(why)
  say("FAILED " .. why .. " (flags " .. tostring(RMS.VersionStatesCode) .. ")")
  DemoRoad.step = "done"
  Artifact.Quit()
end

local function trim(text)
  return (string.gsub(text, "^%s*(.-)%s*$", "%1"))
end

-- The update's error predicates; each logs only when its error is there.
local function updateFailed()
  return KRResource.IsDownloadError(false) or KRResource.IsChecksumError() or
      KRResource.IsServerVersionError() or KRResource.IsUnknownError()
end

local function reportProgress()
  local percent = math.floor(KRResource.loadProgress * 100 + 0.5)
  if percent > 0 and percent ~= DemoRoad.progress then
    DemoRoad.progress = percent
    say("progress " .. percent .. "%")
  end
end

local function onAsset(name, asset)
  DemoRoad.assets[name] = trim(asset.text)
end

-- The first record of the server list on the content server, or nil and why.
local function gameServer()
  local text = KRResource.DownloadText("ServerList.json", false, "")
  if text == nil then return nil, "no server list" end
  local ok, list = pcall(cjson.decode, text)
  if not ok or type(list) ~= "table" or type(list[1]) ~= "table" then
    return nil, "server list unreadable"
  end
  local server = list[1]
  if type(server.address) ~= "string" or type(server.port) ~= "number" then
    return nil, "server list without an address"
  end
  return server
end

local function connect()
  local server, why = gameServer()
  if server == nil then return fail("server list: " .. why) end
  local where = server.address .. ":" .. server.port
  KRNetwork.onSocketConnected = function()
    say("connected to " .. where)
    local hello = Packet()
    hello:WriteBytes("hello", 0, 5)
    KRNetwork.SendPacket(1, 2, hello)
  end
  KRNetwork.onSocketError = function(code)
    fail("connect to " .. where .. ": socket error " .. code)
  end
  KRNetwork.onCommand = KRNetwork.CommandHandler(function(mainKind, subKind, packet)
    local text = packet:ReadString(Packet.EncodingType.Utf8, packet.Length, 0)
    say("command " .. mainKind .. "_" .. subKind .. " echoed: " .. text)
    DemoRoad.step = "done"
    Artifact.Quit()
  end)
  DemoRoad.step = "connect"
  KRNetwork.Connect(server.address, server.port)
end

local steps = {}

-- The completion flags are status properties of the KRResource component.
local function status()
  return KRResource.instance
end

function steps.manifest()
  if not status().CheckManifestCompleted then return end
  say("bundle list checked (first download: " .. tostring(status().FirstDownload) .. ")")
  KRResource.CheckDownloadSize(2, 65535)
  DemoRoad.step = "size"
end

function steps.size()
  if not status().CheckDownloadSizeCompleted then return end
  KRResource.DownloadAndLoadAssets()
  DemoRoad.step = "download"
end

function steps.download()
  if KRResource.check_start_download then
    say("download needs " .. tostring(KRResource.need_download_size) .. " bytes")
    KRResource.check_start_download = false
  end
  reportProgress()
  if not status().DownloadAndReloadCompleted then return end
  say("bundles updated")
  DemoRoad.step = "assets"
  for _, name in ipairs({ "DemoGreeting", "DemoNotice" }) do
    KRResource.Load(name, "", onAsset)
  end
end

function steps.assets()
  local greeting, notice = DemoRoad.assets.DemoGreeting, DemoRoad.assets.DemoNotice
  if greeting == nil or notice == nil then return end
  say("DemoGreeting = " .. greeting)
  say("DemoNotice = " .. notice)
  connect()
end

function DemoRoad.Start()
  say("scripts v2 from data version " .. DemoRoad.DATA_VERSION)
  DemoRoad.step = "manifest"
  KRResource.CheckManifest()
end

function DemoRoad.Update()
  local run = steps[DemoRoad.step]
  if run == nil then return end
  if updateFailed() then return fail(DemoRoad.step) end
  run()
end

return DemoRoad
