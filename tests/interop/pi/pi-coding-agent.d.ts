// The part of the Pi coding agent's extension interface that the /tl extension
// uses, declared from what the extension relies on, for the type check only.
declare module "@earendil-works/pi-coding-agent" {
  export interface ExtensionCommandContext {
    ui: {
      notify(message: string, level: string): void;
    };
  }

  export interface CommandOptions {
    description?: string;
    handler: (args: string, ctx: ExtensionCommandContext) => Promise<void> | void;
  }

  export interface ExtensionAPI {
    registerCommand(name: string, options: CommandOptions): void;
    sendUserMessage(content: string): void;
  }
}
