-- The demo's main module as the content server ships it (data version 1001): it walks the road
-- of Logic/DemoRoad and quits when the game server has answered.
local road = require("Logic.DemoRoad")

LuaArtifact = {}

function LuaArtifact.Initialize()
  road.Start()
end

function LuaArtifact.Update()
  road.Update()
end

function LuaArtifact.OnApplicationQuit()
  road.say("quitting at step " .. road.step)
end
