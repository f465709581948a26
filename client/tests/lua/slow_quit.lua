-- A main module whose quit handler takes a minute; it marks "running" once updated and
-- "quitting" when its quit handler starts (in the working folder).
local function mark(name)
  local f = assert(io.open(name, "w"))
  f:close()
end

LuaArtifact = {}

function LuaArtifact.Update()
  if not LuaArtifact.running then
    LuaArtifact.running = true
    mark("running")
  end
end

function LuaArtifact.OnApplicationQuit()
  mark("quitting")
  local start = os.clock()
  while os.clock() - start < 60 do end
end
