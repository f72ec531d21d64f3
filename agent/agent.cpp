// Keeps the agent library non-empty while modules are added.
namespace quorvel { int agentLibraryAnchor = 0; }
