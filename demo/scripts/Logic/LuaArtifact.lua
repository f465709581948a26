-- The demo's main module: reports each call from the host and counts frames.
LuaArtifact = {
  frames = 0,
  physicsSteps = 0,
  lateUpdates = 0,
}

local function say(text)
  print("[demo] " .. text)
end

function LuaArtifact.Initialize()
  say("Initialize: start-up state " .. tostring(Artifact.state) ..
      ", debug mode " .. tostring(Artifact.IsDebugMode))
end

function LuaArtifact.Update()
  LuaArtifact.frames = LuaArtifact.frames + 1
  if LuaArtifact.frames == 1 or LuaArtifact.frames % 30 == 0 then
    say("Update: frame " .. LuaArtifact.frames .. ", physics steps " .. LuaArtifact.physicsSteps ..
        ", late updates " .. LuaArtifact.lateUpdates)
  end
end

function LuaArtifact.LateUpdate()
  LuaArtifact.lateUpdates = LuaArtifact.lateUpdates + 1
end

function LuaArtifact.FixedUpdate()
  LuaArtifact.physicsSteps = LuaArtifact.physicsSteps + 1
end

function LuaArtifact.OnApplicationPause(paused)
  say("OnApplicationPause: " .. tostring(paused))
end

function LuaArtifact.OnApplicationQuit()
  say("OnApplicationQuit after " .. LuaArtifact.frames .. " updates")
end
