/// <reference path="../Controls/TabBar.ts" />
namespace Marrowlume {
    export class Menu extends TabBar {
        readonly inventoryClicked = new Event0();
        readonly definitionsClicked = new Event0();
        readonly settingsClicked = new Event0();
        readonly aboutClicked = new Event0();
        private readonly inventory = new Tab("Installed Games");
        private readonly definitions = new Tab("My Game Definitions");
        private readonly settings = new Tab("Settings");
        private readonly about = new Tab("About");

        constructor() {
            super();
            this.setMargin("10px 0 20px 0");
            this.setTabs([this.inventory, this.definitions, this.settings, this.about]);
            this.inventory.clicked.subscribe(() => this.inventoryClicked.raise());
            this.definitions.clicked.subscribe(() => this.definitionsClicked.raise());
            this.settings.clicked.subscribe(() => this.settingsClicked.raise());
            this.about.clicked.subscribe(() => this.aboutClicked.raise());
        }

        activateInventory(): void {
            this.activate(this.inventory);
        }

        activateDefinitions(): void {
            this.activate(this.definitions);
        }

        activateSettings(): void {
            this.activate(this.settings);
        }

        activateAbout(): void {
            this.activate(this.about);
        }
    }
}
