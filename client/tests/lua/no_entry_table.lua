-- A main module that runs but defines no table LuaArtifact.
return 1
